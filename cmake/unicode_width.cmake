# Writes the code points a terminal gives two columns and those it gives none,
# from the Unicode Character Database, as two C++ arrays of {first, last}
# ranges (sorted, merged where they touch) named kWideRanges and
# kZeroWidthRanges, for a file that defines `Range` before it includes them.
#
#   Two columns: East_Asian_Width W (wide) and F (fullwidth), listed or
#     defaulted ("# @missing" lines) in EastAsianWidth.txt.
#   None: the combining marks that take no room (general categories Mn and
#     Me) and the format characters (Cf), but the soft hyphen and the
#     Prepended_Concatenation_Mark characters of PropList.txt, which
#     terminals show with a glyph of their own.
#
#   cmake -DUNICODE_DIR=/usr/share/unicode -DOUTPUT=out.inc -P unicode_width.cmake
#
# Runs on the build host with nothing but CMake, whatever the target.
cmake_minimum_required(VERSION 3.25)

foreach(name UnicodeData EastAsianWidth PropList)
  set(file "${UNICODE_DIR}/${name}.txt")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${name}.txt not found in '${UNICODE_DIR}' (Debian package unicode-data)")
  endif()
endforeach()

# A code point as seven decimal digits, so that sorting the text sorts the numbers.
function(padded code out)
  string(LENGTH "${code}" length)
  math(EXPR zeros "7 - ${length}")
  string(REPEAT "0" ${zeros} prefix)
  set(${out} "${prefix}${code}" PARENT_SCOPE)
endfunction()

# Appends "FIRST-LAST" (padded decimal) to the list named `list`.
function(add_range list first_hex last_hex)
  math(EXPR first "0x${first_hex}")
  math(EXPR last "0x${last_hex}")
  padded(${first} a)
  padded(${last} b)
  set(${list} ${${list}} "${a}-${b}" PARENT_SCOPE)
endfunction()

# Sorts the ranges of `list`, merges those that overlap or touch, and writes
# them as the C++ array `name` into the variable `out`.
function(write_array list name out)
  list(SORT ${list})
  set(body "")
  set(count 0)
  set(open_first "")
  set(open_last "")
  foreach(range IN LISTS ${list} ITEMS "")
    if(range STREQUAL "")  # the end: close the open range
      set(first "")
    else()
      string(REPLACE "-" ";" bounds "${range}")
      list(GET bounds 0 first)
      list(GET bounds 1 last)
      math(EXPR first "${first}")  # drops the leading zeros
      math(EXPR last "${last}")
      if(NOT open_first STREQUAL "")
        math(EXPR next "${open_last} + 1")
        if(first LESS_EQUAL next)
          if(last GREATER open_last)
            set(open_last ${last})
          endif()
          continue()
        endif()
      endif()
    endif()
    if(NOT open_first STREQUAL "")
      math(EXPR a "${open_first}" OUTPUT_FORMAT HEXADECIMAL)
      math(EXPR b "${open_last}" OUTPUT_FORMAT HEXADECIMAL)
      string(APPEND body "    {${a}, ${b}},\n")
      math(EXPR count "${count} + 1")
    endif()
    set(open_first ${first})
    set(open_last ${last})
  endforeach()
  if(count LESS 20)
    message(FATAL_ERROR "only ${count} ranges for ${name}: not the whole database?")
  endif()
  set(${out} "inline constexpr Range ${name}[] = {\n${body}};\n" PARENT_SCOPE)
endfunction()

set(wide "")
file(STRINGS "${UNICODE_DIR}/EastAsianWidth.txt" lines)
foreach(line IN LISTS lines)
  # "3400..4DBF;W  # ..." and, in newer files, "3400..4DBF ; W" and
  # "# @missing: 3400..4DBF; W" for the defaults of unassigned code points.
  if(line MATCHES "^(# @missing: *)?([0-9A-F]+)(\\.\\.([0-9A-F]+))? *; *([A-Za-z]+)")
    if(CMAKE_MATCH_5 STREQUAL "W" OR CMAKE_MATCH_5 STREQUAL "F")
      set(last "${CMAKE_MATCH_4}")
      if(last STREQUAL "")
        set(last "${CMAKE_MATCH_2}")
      endif()
      add_range(wide "${CMAKE_MATCH_2}" "${last}")
    endif()
  endif()
endforeach()

set(visible_format 173)  # the soft hyphen; decimal code points
file(STRINGS "${UNICODE_DIR}/PropList.txt" lines REGEX "; *Prepended_Concatenation_Mark")
foreach(line IN LISTS lines)
  if(line MATCHES "^([0-9A-F]+)(\\.\\.([0-9A-F]+))? *;")
    set(last "${CMAKE_MATCH_3}")
    if(last STREQUAL "")
      set(last "${CMAKE_MATCH_1}")
    endif()
    math(EXPR from "0x${CMAKE_MATCH_1}")
    math(EXPR to "0x${last}")
    foreach(code RANGE ${from} ${to})
      list(APPEND visible_format ${code})
    endforeach()
  endif()
endforeach()

set(zero "")
# Fields are separated by semicolons, which CMake takes for list separators.
file(STRINGS "${UNICODE_DIR}/UnicodeData.txt" lines REGEX "^[0-9A-F]+;[^;]*;(Mn|Me|Cf);")
foreach(line IN LISTS lines)
  string(REPLACE ";" "\t" line "${line}")
  if(NOT line MATCHES "^([0-9A-F]+)\t([^\t]*)\t")
    message(FATAL_ERROR "unexpected line in UnicodeData.txt: ${line}")
  endif()
  set(code "${CMAKE_MATCH_1}")
  # A block given by its first and last lines; none of these categories has
  # one today, and the table would be wrong without it.
  if(CMAKE_MATCH_2 MATCHES ", (First|Last)>$")
    message(FATAL_ERROR "a block of combining or format characters in UnicodeData.txt: ${line}")
  endif()
  math(EXPR decimal "0x${code}")
  if(decimal IN_LIST visible_format)
    continue()
  endif()
  add_range(zero "${code}" "${code}")
endforeach()

write_array(wide kWideRanges wide_text)
write_array(zero kZeroWidthRanges zero_text)
file(WRITE "${OUTPUT}.tmp"
     "// Generated at build time by unicode_width.cmake; not to be edited.\n"
     "// Two columns: East_Asian_Width W and F.\n"
     "${wide_text}"
     "// No column: Mn, Me and Cf, but the soft hyphen and the prepended concatenation marks.\n"
     "${zero_text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
