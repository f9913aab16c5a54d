# Cross build of gifapi.dll: 32-bit Windows with Debian's mingw-w64 i686
# compilers in the posix thread model (the win32 one has no std::thread).
# The C and C++ runtimes and winpthread are linked in statically, so the DLL
# and the test programs need only the system's own DLLs.
#
# The cross-built giflib, GoogleTest and libpng come from
# scripts/install-deps.sh --windows: GIFAPI_WIN_DEPS (environment or cache),
# by default build-win-deps/ in the source tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

if(NOT GIFAPI_WIN_DEPS)
  if(DEFINED ENV{GIFAPI_WIN_DEPS})
    set(GIFAPI_WIN_DEPS "$ENV{GIFAPI_WIN_DEPS}")
  else()
    get_filename_component(GIFAPI_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-win-deps" ABSOLUTE)
  endif()
endif()
set(GIFAPI_WIN_DEPS "${GIFAPI_WIN_DEPS}" CACHE PATH "Cross-built libraries for the Windows build")
# try_compile projects load this file again: hand the folder on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GIFAPI_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 "${GIFAPI_WIN_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
