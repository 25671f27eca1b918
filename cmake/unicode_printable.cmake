# Writes the printable code points of the Unicode Character Database as C++
# initialisers, one "{first, last}," range a line, sorted, merged where they
# touch. Printable: the general categories L*, M*, N*, P* and S*, and the
# ASCII space; everything else (controls, format characters, other
# separators, surrogates, private use, unassigned) is not.
#
#   cmake -DUNICODE_DATA=UnicodeData.txt -DOUTPUT=out.inc -P unicode_printable.cmake
#
# Runs on the build host with nothing but CMake, whatever the target.
cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${UNICODE_DATA}")
  message(FATAL_ERROR "UnicodeData.txt not found at '${UNICODE_DATA}' "
                      "(Debian package unicode-data)")
endif()

file(READ "${UNICODE_DATA}" data)
# Fields are separated by semicolons, which CMake takes for list separators.
string(REPLACE ";" "\t" data "${data}")
string(REGEX MATCHALL "[^\n]+" lines "${data}")

set(ranges "")
set(open_first "")  # the current range, not yet written
set(open_last "")
set(block_first "")  # the code point of a "<..., First>" line
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([0-9A-F]+)\t([^\t]*)\t([A-Z][a-z])\t")
    message(FATAL_ERROR "unexpected line in ${UNICODE_DATA}: ${line}")
  endif()
  math(EXPR code "0x${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  string(SUBSTRING "${CMAKE_MATCH_3}" 0 1 major)
  # A block of like code points is given by its first and last lines.
  if(name MATCHES ", First>$")
    set(block_first ${code})
    continue()
  endif()
  set(first ${code})
  if(name MATCHES ", Last>$")
    set(first ${block_first})
  endif()
  if(NOT (major MATCHES "^[LMNPS]$" OR code EQUAL 32))
    continue()
  endif()
  if(NOT open_first STREQUAL "")
    math(EXPR next "${open_last} + 1")
    if(first EQUAL next)
      set(open_last ${code})
      continue()
    endif()
    math(EXPR a "${open_first}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR b "${open_last}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND ranges "    {${a}, ${b}},\n")
    math(EXPR count "${count} + 1")
  endif()
  set(open_first ${first})
  set(open_last ${code})
endforeach()
if(NOT open_first STREQUAL "")
  math(EXPR a "${open_first}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR b "${open_last}" OUTPUT_FORMAT HEXADECIMAL)
  string(APPEND ranges "    {${a}, ${b}},\n")
  math(EXPR count "${count} + 1")
endif()
if(count LESS 100)
  message(FATAL_ERROR "only ${count} printable ranges in ${UNICODE_DATA}: not the whole database?")
endif()

file(WRITE "${OUTPUT}.tmp"
     "// Generated at build time by unicode_printable.cmake; not to be edited.\n"
     "${ranges}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
