# Outside libraries, found the usual ways; all are linked PRIVATE.

if(WIN32)
  # Windows (cmake/toolchain-mingw-i686.cmake): Media Foundation, GDI+ and the
  # Win32 file calls take the place of FFmpeg, libpng, libjpeg and libtiff.
  # giflib, GoogleTest and libpng (test fixtures only) are the static cross
  # builds of scripts/install-deps.sh --windows.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  find_package(GIF 5 REQUIRED)
  find_package(Threads REQUIRED)
  if(GIFAPI_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(PNG REQUIRED)
  endif()
  set(GIFAPI_BUILD_BENCH OFF)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(GIF 5 REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavfilter libswscale libavutil)
pkg_check_modules(LIBHEIF REQUIRED IMPORTED_TARGET libheif)

if(GIFAPI_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(GIFAPI_BUILD_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    message(STATUS "Google Benchmark not found: benchmarks are not built")
    set(GIFAPI_BUILD_BENCH OFF)
  endif()
endif()
