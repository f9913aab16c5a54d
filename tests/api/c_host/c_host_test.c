/* A C99 host calling every export through the public headers. */
#include <stdio.h>
#include <string.h>

#include "gifapi.h"
#include "gifapi_ext.h"

static int failures = 0;
/* A failed check is reported and counted, but the run goes on, so one run shows every failed check
   it reaches. The do-while makes the macro a single statement that takes a semicolon, even under
   an if without braces. */
#define EXPECT(cond)                                             \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

static int32_t GIFAPI_CALL stop_at_once(int32_t step, int32_t totalStep, int32_t progress, int32_t total) {
  (void)step;
  (void)totalStep;
  (void)progress;
  (void)total;
  /* 0 asks the converter to stop. */
  return 0;
}

int main(void) {
  /* Spelled out element by element with a closing 0, since C99 has no u"" literals. */
  static const GifApiChar missing[] = {'/', 'n', 'o', '/', 's', 'u', 'c', 'h', '.', 'p', 'n', 'g', 0};
  static const GifApiChar out[] = {'/', 'n', 'o', '/', 'o', 'u', 't', '.', 'g', 'i', 'f', 0};
  GifApiConverter* h = GIFAPI_CreateConverter();
  EXPECT(h != NULL);
  /* A fresh handle reports 0 of 1 for both steps and progress, before any conversion. */
  EXPECT(GIFAPI_GetStep(h) == 0 && GIFAPI_GetTotalStep(h) == 1);
  EXPECT(GIFAPI_GetProgress(h) == 0 && GIFAPI_GetTotal(h) == 1);
  GIFAPI_SetFPS(h, 10);
  GIFAPI_SetScaleFilter(h, 6);
  GIFAPI_SetLoop(h, 0);
  GIFAPI_SetWidth(h, 320);
  GIFAPI_SetFrameBlend(h, 1);
  GIFAPI_SetInputWidth(h, 0);
  GIFAPI_SetInputFPS(h, 0);
  GIFAPI_SetCancel(h, 0);
  GIFAPI_SetCallback(h, stop_at_once);
  /* The defaults have to be read before the next line sets both options: 0 for threads, -1 for
     trace. */
  EXPECT(GIFAPIX_GetOption(h, GIFAPIX_OPTION_THREADS) == 0 && GIFAPIX_GetOption(h, GIFAPIX_OPTION_TRACE) == -1);
  EXPECT(GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, 2) == 1 && GIFAPIX_SetOption(h, GIFAPIX_OPTION_TRACE, 0) == 1);
  /* A trace value of 2 and the unknown option 999 are both refused with 0. The line after shows
     that the refused value left trace at 0, as set before. */
  EXPECT(GIFAPIX_SetOption(h, GIFAPIX_OPTION_TRACE, 2) == 0 && GIFAPIX_SetOption(h, 999, 1) == 0);
  EXPECT(GIFAPIX_GetOption(h, GIFAPIX_OPTION_THREADS) == 2 && GIFAPIX_GetOption(h, GIFAPIX_OPTION_TRACE) == 0);
  EXPECT(GIFAPIX_GetErrorCode(h) == GIFAPIX_ERROR_NONE && strcmp(GIFAPIX_GetErrorMessage(h), "") == 0);
  GIFAPI_AddInputFile(h, missing);
  /* The callback stops this run before the missing file is reported, so the error is STOPPED and
     nothing is listed as skipped. The total of steps has risen from 1 to 2. */
  EXPECT(GIFAPI_StartConvert(h, out) == 0);
  EXPECT(GIFAPI_GetStep(h) == 0 && GIFAPI_GetTotalStep(h) == 2);
  EXPECT(GIFAPI_GetProgress(h) == 0 && GIFAPI_GetTotal(h) == 1);
  EXPECT(GIFAPIX_GetErrorCode(h) == GIFAPIX_ERROR_STOPPED);
  EXPECT(strlen(GIFAPIX_GetErrorMessage(h)) > 0);
  EXPECT(GIFAPIX_GetSkippedCount(h) == 0 && GIFAPIX_GetSkippedInput(h, 0) == -1);
  EXPECT(strcmp(GIFAPIX_GetSkipped(h, 0), "") == 0);

  /* Read to its end, the one input is left out, named with its reason. */
  GIFAPI_SetCallback(h, NULL);
  /* The same handle runs again without adding the input a second time; a skipped count of 1 shows
     that the stopped run kept it and did not double it. */
  EXPECT(GIFAPI_StartConvert(h, out) == 0);
  EXPECT(GIFAPIX_GetErrorCode(h) == GIFAPIX_ERROR_INPUT_UNREADABLE);
  /* 14 is the length of the path plus the colon and space, so the reason that follows is left
     open. */
  EXPECT(strncmp(GIFAPIX_GetErrorMessage(h), "/no/such.png: ", 14) == 0);
  EXPECT(GIFAPIX_GetSkippedCount(h) == 1 && GIFAPIX_GetSkippedInput(h, 0) == 0);
  EXPECT(strncmp(GIFAPIX_GetSkipped(h, 0), "/no/such.png: ", 14) == 0);
  /* Indexes just past the end and below zero both give -1. */
  EXPECT(GIFAPIX_GetSkippedInput(h, 1) == -1 && GIFAPIX_GetSkippedInput(h, -1) == -1);
  GIFAPI_DeleteConverter(h);

  /* A null handle is harmless everywhere. */
  GIFAPI_DeleteConverter(NULL);
  GIFAPI_AddInputFile(NULL, missing);
  /* A null handle returns -1, which sets it apart from the 0 of a conversion that failed. */
  EXPECT(GIFAPI_StartConvert(NULL, out) == -1);
  EXPECT(GIFAPI_GetStep(NULL) == 0 && GIFAPI_GetTotalStep(NULL) == 1);
  EXPECT(GIFAPI_GetProgress(NULL) == 0 && GIFAPI_GetTotal(NULL) == 1);
  GIFAPI_SetFPS(NULL, 1);
  GIFAPI_SetCallback(NULL, NULL);
  GIFAPI_SetCancel(NULL, 1);
  /* Here too setting gives -1, while reading trace gives 0 and not the -1 of a fresh handle. */
  EXPECT(GIFAPIX_SetOption(NULL, GIFAPIX_OPTION_THREADS, 1) == -1 &&
         GIFAPIX_GetOption(NULL, GIFAPIX_OPTION_TRACE) == 0);
  EXPECT(GIFAPIX_GetErrorCode(NULL) == GIFAPIX_ERROR_NONE && strcmp(GIFAPIX_GetErrorMessage(NULL), "") == 0);
  EXPECT(GIFAPIX_GetSkippedCount(NULL) == 0 && GIFAPIX_GetSkippedInput(NULL, 0) == -1);
  EXPECT(strcmp(GIFAPIX_GetSkipped(NULL, 0), "") == 0);

  /* The whole program counts as one test: three failed checks still print "0 passed, 1 failed" and
     exit with 1. */
  printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
  return failures ? 1 : 0;
}
