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
 * the least lossy one that fits is kept; when none fits (and no step to
 * fewer colours, GIFAPIX_OPTION_MIN_COLORS, is left), the conversion fails
 * with GIFAPIX_ERROR_OVER_SIZE_LIMIT and writes nothing. After a conversion,
 * GIFAPIX_OPTION_LOSSY_KEPT tells the level kept. */
#define GIFAPIX_OPTION_MAX_KIB 6
/* Read only: the lossy level of the GIF the last conversion kept (-1 when it
 * kept none). */
#define GIFAPIX_OPTION_LOSSY_KEPT 7
/* Read only, after a conversion with a size limit: the KiB (rounded up) of
 * the GIF kept or, when none fitted, of the smallest one tried. */
#define GIFAPIX_OPTION_SIZE_KIB 8
/* With a size limit: the fewest colour table entries (counting the
 * transparent index) the conversion may step down to, 2..256, or 0 (the
 * default) for none. When no lossy level fits, the palette is searched again
 * from the same histogram for the next power of two of entries below the
 * last (256, 128, 64, ... not below this one), the frames already read are
 * written again, and the least lossy one that fits is kept. A step is taken
 * only while the smallest GIF so far is within 1.5 times the limit, and
 * writes only the levels whose GIF was within that at the step before:
 * fewer colours save a part of the bytes, not a multiple.
 * GIFAPIX_OPTION_COLORS_KEPT tells the entries kept. */
#define GIFAPIX_OPTION_MIN_COLORS 9
/* Read only: the colour table entries of the last conversion's GIF; with a
 * size limit, of the GIF kept or, when none fitted, of the last palette
 * tried (0 before any conversion). */
#define GIFAPIX_OPTION_COLORS_KEPT 10

/* Edits, from 16 on. Each is 0 (or its default) when unset, and a handle
 * without any converts exactly as gifapi.h says. Values the setter cannot
 * judge alone are checked when the conversion starts, which then fails with
 * GIFAPIX_ERROR_INVALID_ARGUMENT and a message saying why. */
/* Video: where the GIF begins, in milliseconds from the video's start
 * (0..2^31-1). Only that span is read: the reader seeks to it, and frames are
 * sampled as if the video began there. A start at or past the video's end
 * fails the conversion. Still images: any trim fails the conversion. */
#define GIFAPIX_OPTION_START_MS 16
/* Video: where the GIF ends, in milliseconds from the video's start (1..,
 * 0 for the video's end); it must lie after the start. */
#define GIFAPIX_OPTION_END_MS 17
/* Video: the span's length in milliseconds from the start instead of an end
 * (1.., 0 for none); a conversion with both an end and a duration fails. */
#define GIFAPIX_OPTION_DURATION_MS 18
/* Crop: the rectangle kept of each picture, in the pixels a viewer sees
 * (after a video's rotation or a photo's orientation), before scaling. X and
 * Y 0..2^31-1; width and height 1..2^31-1, 0 for no crop. Both sides must be
 * set; a rectangle that does not lie inside the picture fails the
 * conversion. The output size and the kept size follow the cropped picture. */
#define GIFAPIX_OPTION_CROP_X 19
#define GIFAPIX_OPTION_CROP_Y 20
#define GIFAPIX_OPTION_CROP_WIDTH 21
#define GIFAPIX_OPTION_CROP_HEIGHT 22
/* Output height 1..65535, 0 for unset (the height follows the width). With a
 * width (GIFAPI_SetWidth) above 0 the picture fits inside width x height,
 * aspect kept; with a width of 0 the width follows the height. Ignored when
 * GIFAPI_SetInputWidth keeps the input's size. */
#define GIFAPIX_OPTION_HEIGHT 23
/* Playing speed in thousandths, 250..4000 (default 1000): the GIF plays that
 * much faster. A video is sampled over its own time at the output rate (at
 * 2000 a second of GIF covers two of video); still images get the delay
 * 1000 / (fps x speed) s. */
#define GIFAPIX_OPTION_SPEED 24
/* 1: the frames play backwards (0 default). */
#define GIFAPIX_OPTION_REVERSE 25
/* 1: the frames play forwards, then backwards, without showing the first and
 * last frame twice: 2n - 2 frames for n (0 default). With REVERSE the
 * backward order is played forwards and back. */
#define GIFAPIX_OPTION_BOUNCE 26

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
