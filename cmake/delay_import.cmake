# Writes a delay-load import library for one system DLL, with every function
# that the toolchain's own import library of it names: linked in its place,
# the DLL is loaded at the first call of one of its functions, when the
# program has already limited where DLLs are found, instead of by the loader
# at the program's start, which would look beside the executable first.
#
#   cmake -DIMPORT_LIB=libcrypt32.a -DDLL=crypt32.dll -DNM=nm -DDLLTOOL=dlltool
#         -DOUTPUT=delay/libcrypt32.a -P delay_import.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required IMPORT_LIB DLL NM DLLTOOL OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "delay_import.cmake: -D${required}=... is missing")
  endif()
endforeach()

# An import library defines __imp_NAME (the address slot) for each function.
execute_process(COMMAND ${NM} --defined-only ${IMPORT_LIB}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} ${IMPORT_LIB} failed:\n${errors}")
endif()
string(REGEX MATCHALL "[ \t]I __imp_[A-Za-z0-9_@]+" slots "${symbols}")
set(names)
foreach(slot IN LISTS slots)
  string(REGEX REPLACE "^[ \t]I __imp_" "" name "${slot}")
  list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
if(NOT names)
  message(FATAL_ERROR "${IMPORT_LIB} names no function of ${DLL}")
endif()

list(JOIN names "\n" exports)
set(def ${OUTPUT}.def)
file(WRITE ${def} "LIBRARY ${DLL}\nEXPORTS\n${exports}\n")
execute_process(COMMAND ${DLLTOOL} --input-def ${def} --dllname ${DLL} --output-delaylib ${OUTPUT}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed for ${DLL}:\n${out}")
endif()
