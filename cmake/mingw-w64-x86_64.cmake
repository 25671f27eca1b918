# Cross-builds for 64-bit Windows with mingw-w64 (the posix threads variant,
# which std::thread and std::mutex need) into static console executables that
# import only system DLLs.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DTALVORO_WINDOWS_PREFIX=DIR ...
#
# DIR is the static prefix of the third-party libraries (scripts/windows-deps
# prints it); it is the only root where libraries, headers and .pc files are
# looked for. Programs built here run through Wine (CMAKE_CROSSCOMPILING_EMULATOR),
# so CTest and test discovery work on a Linux host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# try_compile projects read this file again; they need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALVORO_WINDOWS_PREFIX)
if(NOT TALVORO_WINDOWS_PREFIX AND DEFINED ENV{TALVORO_WINDOWS_PREFIX})
  set(TALVORO_WINDOWS_PREFIX $ENV{TALVORO_WINDOWS_PREFIX})
endif()
if(TALVORO_WINDOWS_PREFIX)
  set(CMAKE_FIND_ROOT_PATH ${TALVORO_WINDOWS_PREFIX})
  set(CMAKE_PREFIX_PATH ${TALVORO_WINDOWS_PREFIX})
  # Only the prefix's .pc files; --static adds each library's private
  # dependencies, which a static link needs.
  set(ENV{PKG_CONFIG_LIBDIR} ${TALVORO_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside the executable: libgcc, libstdc++ and winpthread
# are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# Wine's own debug channels would write to every test's standard error.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all /usr/lib/wine/wine64)
