/*
 * libgifapi extensions: per-handle settings beyond the 17 GIFAPI_ functions
 * of gifapi.h, and the reason of the last failure.
 *
 * Plain C, the same conventions as gifapi.h (GIFAPI_CALL, a null handle is
 * accepted and does nothing). A host that never calls these functions gets
 * exactly the behaviour of gifapi.h. Options are set per handle; one set here
 * wins over the environment variable of the same meaning (GIFAPI_THREADS,
 * GIFAPI_TRACE), which is read only when the handle's option is unset.
 *
 * While a conversion runs on a handle (from its progress callback, or from
 * another thread), the handle refuses what would change it: GIFAPI_StartConvert
 * returns 0 (the code GIFAPIX_ERROR_BUSY), GIFAPI_AddInputFile and the
 * GIFAPI_Set... setters other than GIFAPI_SetCancel do nothing, and
 * GIFAPIX_SetOption returns 0. GIFAPI_SetCancel and the four progress getters
 * work as always. GIFAPI_DeleteConverter stops the conversion; the handle is
 * freed when that GIFAPI_StartConvert returns (0, unless it had finished).
 */
#ifndef GIFAPI_EXT_H
#define GIFAPI_EXT_H

#include "gifapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Options for GIFAPIX_SetOption / GIFAPIX_GetOption. */
/* Threads a conversion may use, counting the calling thread: 1..256, or 0 for
 * unset (GIFAPI_THREADS decides; without it one thread). The GIF is the same
 * for every count. */
#define GIFAPIX_OPTION_THREADS 1
/* Video trace lines on standard output: 1 on, 0 off, -1 unset (GIFAPI_TRACE
 * decides; without it on). */
#define GIFAPIX_OPTION_TRACE 2
/* Smaller GIF, every composed frame the same: 1 on, 0 off (the default).
 * Frames reduced to what really changes, pixels that show the same either way
 * coded as their own colour or as transparent (whichever the LZW codes
 * shorter), frames that show nothing new merged into the delay before, and
 * the smallest colour table for the palette. */
#define GIFAPIX_OPTION_OPTIMIZE 3
/* Lossy LZW, 0 (off, the default) ..200: a pixel may take a colour up to
 * level / 2 away (R, G, B distance, 0..255 each) where that codes shorter,
 * the error carried on as dithering carries it. Any level above 0 also
 * optimizes as GIFAPIX_OPTION_OPTIMIZE does. */
#define GIFAPIX_OPTION_LOSSY 4
/* Colour table entries counting the transparent index, 2..256 (the default
 * 256: 255 colours): the palette is searched for one colour fewer. */
#define GIFAPIX_OPTION_COLORS 5
/* A size limit in KiB (1024 bytes), 0 (none, the default) ..2097151: the GIF
 * is optimized and written at each lossy level of a ladder (the level set,
 * 20, 40, 70, 100, 140, 200) at once, from the same frames and palette, and
 * the least lossy one that fits is kept; when none fits, the conversion fails
 * with GIFAPIX_ERROR_OVER_SIZE_LIMIT and writes nothing. After a conversion,
 * GIFAPIX_OPTION_LOSSY_KEPT tells the level kept. */
#define GIFAPIX_OPTION_MAX_KIB 6
/* Read only: the lossy level of the GIF the last conversion kept (-1 when it
 * kept none). */
#define GIFAPIX_OPTION_LOSSY_KEPT 7

/* Error codes of GIFAPIX_GetErrorCode. */
#define GIFAPIX_ERROR_NONE 0
#define GIFAPIX_ERROR_INVALID_ARGUMENT 1
#define GIFAPIX_ERROR_INPUT_UNREADABLE 2
#define GIFAPIX_ERROR_UNSUPPORTED 3
#define GIFAPIX_ERROR_TOO_LARGE 4
#define GIFAPIX_ERROR_AREA_FILTER_ENLARGES 5
#define GIFAPIX_ERROR_NO_ROOM_TO_STAGE 6
#define GIFAPIX_ERROR_CANNOT_WRITE 7
#define GIFAPIX_ERROR_STOPPED 8
#define GIFAPIX_ERROR_OUT_OF_MEMORY 9
#define GIFAPIX_ERROR_BUSY 10
#define GIFAPIX_ERROR_INTERNAL 11
#define GIFAPIX_ERROR_OVER_SIZE_LIMIT 12

/* Sets an option for the conversions this handle runs from now on. Returns 1
 * when the value was taken, 0 for an unknown option or a value out of its
 * range or while a conversion runs on the handle (the option then keeps its
 * value), -1 for a null handle. */
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_SetOption(GifApiConverter* handle, int32_t option, int32_t value);
/* The option's value as set (its unset value when never set); 0 for an
 * unknown option or a null handle. */
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetOption(GifApiConverter* handle, int32_t option);

/* Why the last GIFAPI_StartConvert on this handle returned 0: one of the
 * GIFAPIX_ERROR_ codes, GIFAPIX_ERROR_NONE after a success or before any
 * conversion. Call it after GIFAPI_StartConvert has returned. */
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetErrorCode(GifApiConverter* handle);
/* The same failure in words, UTF-8 (naming the input or output concerned);
 * "" when there is none. The text is owned by the handle and stays valid
 * until its next GIFAPI_StartConvert or GIFAPI_DeleteConverter. Never null. */
GIFAPI_EXPORT const char* GIFAPI_CALL GIFAPIX_GetErrorMessage(GifApiConverter* handle);

/* The still images the last GIFAPI_StartConvert on this handle left out of
 * the GIF because they could not be read, in input order: how many (0 for a
 * video, before any conversion, or for a null handle); the input's position
 * in the GIFAPI_AddInputFile order (0 for the first; -1 for an index out of
 * range); and why, UTF-8 "path: reason" ("" out of range). The text is owned
 * by the handle and stays valid until its next GIFAPI_StartConvert or
 * GIFAPI_DeleteConverter. Never null. */
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetSkippedCount(GifApiConverter* handle);
GIFAPI_EXPORT int32_t GIFAPI_CALL GIFAPIX_GetSkippedInput(GifApiConverter* handle, int32_t index);
GIFAPI_EXPORT const char* GIFAPI_CALL GIFAPIX_GetSkipped(GifApiConverter* handle, int32_t index);

#ifdef __cplusplus
}
#endif

#endif /* GIFAPI_EXT_H */
