/*
 * libgifapi: one video (.mp4, .wmv) or a sequence of still images
 * (.png, .jpg, .tiff, .bmp) into one animated GIF.
 *
 * Plain C. A host creates a converter, sets options, adds input paths,
 * optionally registers a progress callback, and starts a conversion, which
 * runs synchronously on the calling thread. While it runs, another thread may
 * poll the four progress getters and call GIFAPI_SetCancel on the same handle.
 *
 * Paths are zero-terminated UTF-16 strings. Every function accepts a null
 * handle and then does nothing (getters return step 0, total steps 1,
 * progress 0, total 1; GIFAPI_StartConvert returns -1).
 */
#ifndef GIFAPI_H
#define GIFAPI_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define GIFAPI_CALL __stdcall
#else
#define GIFAPI_CALL
#endif

#if defined(GIFAPI_BUILDING) && !defined(_WIN32)
#define GIFAPI_EXPORT __attribute__((visibility("default")))
#else
#define GIFAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
typedef char16_t GifApiChar;
#else
typedef uint_least16_t GifApiChar;
#endif

/* The converter behind a handle; hosts only ever hold pointers to it. */
typedef struct GifApiConverter GifApiConverter;

/* Called before each unit of work with the stage (0 or 1), the number of
 * stages (2), the units done and the units of the stage. Return nonzero to
 * go on, zero to stop the conversion. */
typedef int32_t(GIFAPI_CALL* ProgressCallback)(int32_t step, int32_t totalStep, int32_t progress, int32_t total);

GIFAPI_EXPORT GifApiConverter* GIFAPI_CALL GIFAPI_CreateConverter(void);
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_DeleteConverter(GifApiConverter* handle);

/* Appends a copy of the path to the input list. The first input's extension
 * (exact and case-sensitive) picks the conversion: ".mp4" or ".wmv" converts
 * that one video; ".png", ".jpg", ".tiff" or ".bmp" converts every input as
 * one still frame each. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_AddInputFile(GifApiConverter* handle, const GifApiChar* path);

/* Converts the inputs into the GIF at outputPath. Returns 1 when the
 * conversion ran to its end, 0 when it failed or was stopped, -1 for a null
 * handle. A conversion that could not write its GIF or its staged frames
 * returns 0 and leaves nothing incomplete behind; errno then holds the
 * system's reason (ENOSPC for a full disk; on Windows GetLastError() gives
 * ERROR_DISK_FULL or ERROR_WRITE_FAULT too). After any other result errno
 * is 0. */
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_StartConvert(GifApiConverter* handle, const GifApiChar* outputPath);

/* Output frame rate (default 20). */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetFPS(GifApiConverter* handle, int32_t fps);
/* Resampling mode 0..17 (default 7, Lanczos 3 with 16-bit weights); any other
 * value is stored and converts as 7. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetScaleFilter(GifApiConverter* handle, int32_t filter);
/* GIF loop count, low 16 bits used: 0 repeats forever (default 65535). */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetLoop(GifApiConverter* handle, int32_t loop);
/* Output width in pixels (default 540); the height follows the input's aspect. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetWidth(GifApiConverter* handle, int32_t width);
/* Video: average the source frames that fall into one output frame. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetFrameBlend(GifApiConverter* handle, int32_t enable);
/* Keep the input's own size: no scaling. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetInputWidth(GifApiConverter* handle, int32_t enable);
/* Video: keep every source frame with its own duration. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetInputFPS(GifApiConverter* handle, int32_t enable);
/* Progress callback, or null to remove it. While one is set, the cancel flag
 * is not consulted. */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetCallback(GifApiConverter* handle, ProgressCallback callback);

GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetStep(GifApiConverter* handle);
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetTotalStep(GifApiConverter* handle);
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetProgress(GifApiConverter* handle);
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPI_GetTotal(GifApiConverter* handle);

/* Requests a stop at the next checkpoint when no callback is set. The library
 * never clears it: it stays in force until GIFAPI_SetCancel(handle, 0). */
GIFAPI_EXPORT void GIFAPI_CALL GIFAPI_SetCancel(GifApiConverter* handle, int32_t cancel);

#ifdef __cplusplus
}
#endif

#endif /* GIFAPI_H */
