# Builds the Windows installer with wixl from talvoro.wxs, then adds with
# msibuild (both from msitools) what wixl cannot write:
#   - the attributes of sync.yaml's component: Permanent (16), so that removing
#     the package leaves sync.yaml, edited or not, and NeverOverwrite (128), so
#     that an upgrade keeps an existing one, besides 64-bit (256);
#   - the MsiLockPermissionsEx table (MsiLockPermissionsEx.idt): the
#     installation directory gets a protected access list (no entries
#     inherited from ProgramData) with full control for SYSTEM (SY) and the
#     Administrators (BA) alone, which everything created in it inherits.
#     Windows Installer 5.0 (Windows 7 and later) applies it;
#   - the scheduled task's custom actions (CustomAction.idt) and their rows
#     in the InstallExecuteSequence table (InstallExecuteSequence.idt, added
#     to the rows wixl writes): the task's properties taken from what an
#     earlier installation kept, or their defaults, right after AppSearch;
#     the task registered (RegisterTask) by the installed register-task.ps1
#     just before InstallFinalize, deferred and as SYSTEM (not impersonating
#     the user), its failure failing the installation; and on removal, but
#     not the one within an upgrade, the task removed (UnregisterTask)
#     before the files go, its failure ignored. The three properties join
#     SecureCustomProperties, so that a managed installation passes them on.
# The product code is derived from the upgrade code and the version, so that
# one version built twice is one product.
#
#   cmake -DEXE=talvoro.exe -DVERSION=1.1.0 -DOUTPUT=talvoro-1.1.0-x64.msi
#         [-DSTRIP=x86_64-w64-mingw32-strip] [-DWARNINGS_AS_ERRORS=ON] -P msi.cmake
cmake_minimum_required(VERSION 3.25)

foreach(required EXE VERSION OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "msi.cmake: -D${required}=... is missing")
  endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)

# warn_or_fail WHAT OUTPUT: shows a tool's messages; with WARNINGS_AS_ERRORS,
# any message fails the build.
function(warn_or_fail what output)
  if(output STREQUAL "")
    return()
  endif()
  if(WARNINGS_AS_ERRORS)
    message(FATAL_ERROR "${what}:\n${output}")
  endif()
  message(WARNING "${what}:\n${output}")
endfunction()

get_filename_component(output ${OUTPUT} ABSOLUTE)
set(work ${output}.work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
# wixl finds the files that talvoro.wxs names in the directory it runs in.
set(exe ${work}/talvoro.exe)
file(COPY_FILE ${EXE} ${exe})
file(COPY_FILE ${here}/sync.yaml ${work}/sync.yaml)
file(COPY_FILE ${here}/register-task.ps1 ${work}/register-task.ps1)
if(STRIP)
  execute_process(COMMAND ${STRIP} ${exe} COMMAND_ERROR_IS_FATAL ANY)
endif()

file(STRINGS ${here}/talvoro.wxs upgrade_line REGEX "UpgradeCode=")
string(REGEX MATCH "[0-9A-F-]+\"" upgrade_code "${upgrade_line}")
string(REPLACE "\"" "" upgrade_code "${upgrade_code}")
string(UUID product_code NAMESPACE ${upgrade_code} NAME "talvoro ${VERSION} x64" TYPE SHA1 UPPER)

execute_process(
  COMMAND ${WIXL} --arch x64 -o talvoro.msi -D Version=${VERSION} -D ProductCode=${product_code}
          ${here}/talvoro.wxs
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl failed:\n${out}")
endif()
warn_or_fail("wixl" "${out}")

# The sequence rows, as INSERT queries: importing a table replaces it whole.
file(STRINGS ${here}/InstallExecuteSequence.idt sequence_rows)
list(SUBLIST sequence_rows 3 -1 sequence_rows)
set(queries)
foreach(row IN LISTS sequence_rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(GET fields 0 action)
  list(GET fields 1 condition)
  list(GET fields 2 sequence)
  string(REPLACE "'" "''" condition "${condition}")
  list(APPEND queries -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('${action}', '${condition}', ${sequence})")
endforeach()

find_program(MSIINFO msiinfo REQUIRED)
execute_process(COMMAND ${MSIINFO} export ${work}/talvoro.msi Property
  RESULT_VARIABLE status OUTPUT_VARIABLE properties ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msiinfo failed:\n${out}")
endif()
string(REGEX MATCH "\nSecureCustomProperties\t[^\r\n]*" secure "${properties}")
string(REGEX REPLACE "^\nSecureCustomProperties\t" "" secure "${secure}")
if(secure STREQUAL "")
  set(secure_query "INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', 'SCHEDULE;TASKUSER;TASKNAME')")
else()
  set(secure_query "UPDATE `Property` SET `Value` = '${secure};SCHEDULE;TASKUSER;TASKNAME' WHERE `Property` = 'SecureCustomProperties'")
endif()

execute_process(
  COMMAND ${MSIBUILD} ${work}/talvoro.msi -i ${here}/MsiLockPermissionsEx.idt
          -i ${here}/CustomAction.idt
          -q "UPDATE `Component` SET `Attributes` = 400 WHERE `Component` = 'Configuration'"
          ${queries}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed:\n${out}")
endif()
warn_or_fail("msibuild" "${out}")
# On its own: a list of arguments would split the value at its semicolons.
execute_process(COMMAND ${MSIBUILD} ${work}/talvoro.msi -q "${secure_query}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed:\n${out}")
endif()
warn_or_fail("msibuild" "${out}")

file(RENAME ${work}/talvoro.msi ${output})
file(REMOVE_RECURSE ${work})
