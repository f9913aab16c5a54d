# Compiler settings shared by every target.
#
# The quantizer and the resampler fix their arithmetic bit for bit (single vs
# double precision, order of sums). Contraction into fused multiply-adds or any
# fast-math reassociation would change output bytes, so both are ruled out here
# for every target, including tests and benchmarks that compare against them.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# -Wundef: a test of a macro that is not defined is a mistake, not a quiet 0.
add_compile_options(-Wall -Wextra -Wundef -ffp-contract=off -fno-fast-math)

string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" GIFAPI_CPU)
if(GIFAPI_CPU MATCHES "^(x86_64|amd64|i[3-6]86|x86)$")
  set(GIFAPI_X86 ON)
else()
  set(GIFAPI_X86 OFF)
endif()
# On 32-bit x86 the SSE2 unit must also carry scalar float maths: x87 extended
# precision would round differently from the reference.
if(GIFAPI_X86 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# Whether the fast kernel forms (*_sse2.cpp, *_avx2.cpp) are compiled. Only
# each subsystem's dispatch file learns of it (see GifapiSubsystem.cmake);
# which of them run is the processor probe's answer (src/common/cpu.h).
if(GIFAPI_X86 AND NOT GIFAPI_DISABLE_SIMD)
  set(GIFAPI_SSE2 ON)
else()
  set(GIFAPI_SSE2 OFF)
endif()

if(GIFAPI_TSAN)
  if(GIFAPI_SANITIZE)
    message(FATAL_ERROR "GIFAPI_TSAN and GIFAPI_SANITIZE cannot share a build")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(GIFAPI_WERROR)
  add_compile_options(-Werror)
endif()

if(GIFAPI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

