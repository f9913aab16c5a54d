# gifapi_subsystem(NAME [DEPENDS dep...] [LIBS lib...])
#
# One static library per folder of src/, built from every .cpp in it. Files
# named *_sse2.cpp hold the SSE2 forms of kernels and *_avx2.cpp AVX2 forms;
# both are compiled only on x86 with SIMD enabled, and the plain scalar forms
# beside them always are. NAME_dispatch.cpp, the one file that fills the
# folder's kernel table, alone sees GIFAPI_SIMD_FORMS (1 when the fast forms
# are compiled); which of them run is decided there, once, from the
# processor probe. AVX2 code is marked per function with __attribute__((target("avx2")))
# rather than compiled with -mavx2: a whole-file flag would also put AVX2
# instructions into the out-of-line copies of shared inline functions, which
# the linker may then pick for every caller.
function(gifapi_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT GIFAPI_SSE2)
    list(FILTER sources EXCLUDE REGEX "_(sse2|avx2)\\.cpp$")
  endif()
  add_library(gifapi_${name} STATIC ${sources})
  target_include_directories(gifapi_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(gifapi_${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_LIBS})
  set(dispatch "${CMAKE_CURRENT_SOURCE_DIR}/${name}_dispatch.cpp")
  if(EXISTS "${dispatch}")
    if(GIFAPI_SSE2)
      set_source_files_properties("${dispatch}" PROPERTIES COMPILE_DEFINITIONS GIFAPI_SIMD_FORMS=1)
    else()
      set_source_files_properties("${dispatch}" PROPERTIES COMPILE_DEFINITIONS GIFAPI_SIMD_FORMS=0)
    endif()
  endif()
endfunction()

# gifapi_test_suite(NAME DEPENDS lib...)
#
# One GoogleTest executable per folder of tests/, built from every .cpp in it.
function(gifapi_test_suite name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPENDS} gifapi_testsupport GTest::gtest GTest::gtest_main)
  if(GIFAPI_TSAN)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  elseif(GIFAPI_SANITIZE)
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  else()
    gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
