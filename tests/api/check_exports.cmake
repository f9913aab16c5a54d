# Fails unless the shared library defines exactly the 17 GIFAPI_ functions and
# the GIFAPIX_ extensions
# (and nothing else of ours) in its dynamic symbol table.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(names)
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
set(expected GIFAPI_AddInputFile GIFAPI_CreateConverter GIFAPI_DeleteConverter GIFAPI_GetProgress GIFAPI_GetStep
  GIFAPI_GetTotal GIFAPI_GetTotalStep GIFAPI_SetCallback GIFAPI_SetCancel GIFAPI_SetFPS GIFAPI_SetFrameBlend
  GIFAPI_SetInputFPS GIFAPI_SetInputWidth GIFAPI_SetLoop GIFAPI_SetScaleFilter GIFAPI_SetWidth GIFAPI_StartConvert
  GIFAPIX_GetErrorCode GIFAPIX_GetErrorMessage GIFAPIX_GetOption GIFAPIX_GetSkipped GIFAPIX_GetSkippedCount
  GIFAPIX_GetSkippedInput GIFAPIX_SetOption)
list(SORT expected)
if(NOT "${names}" STREQUAL "${expected}")
  message(FATAL_ERROR "exports differ:\n  got:      ${names}\n  expected: ${expected}")
endif()
message(STATUS "exactly the 17 exports and the extensions")
