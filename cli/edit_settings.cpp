/*
 * Forwards the edit options to the handle, one library option per value, and makes no call for an
 * edit that was not given.
 */
#include "edit_settings.h"

#include "gifapi_ext.h"

namespace gifconv {

void SetEdits(GifApiConverter* handle, const Options& o) {
  const auto set = [handle](int32_t option, const std::optional<int32_t>& value) {
    // Presence is what counts, so a given 0 is still passed on.
    if (value) GIFAPIX_SetOption(handle, option, *value);
  };
  set(GIFAPIX_OPTION_HEIGHT, o.height);
  set(GIFAPIX_OPTION_START_MS, o.startMs);
  set(GIFAPIX_OPTION_END_MS, o.endMs);
  set(GIFAPIX_OPTION_DURATION_MS, o.durationMs);
  set(GIFAPIX_OPTION_SPEED, o.speed);
  // The four crop values come from one argument and are set together or not at all.
  if (o.crop) {
    GIFAPIX_SetOption(handle, GIFAPIX_OPTION_CROP_X, o.crop->x);
    GIFAPIX_SetOption(handle, GIFAPIX_OPTION_CROP_Y, o.crop->y);
    GIFAPIX_SetOption(handle, GIFAPIX_OPTION_CROP_WIDTH, o.crop->width);
    GIFAPIX_SetOption(handle, GIFAPIX_OPTION_CROP_HEIGHT, o.crop->height);
  }
  if (o.reverse) GIFAPIX_SetOption(handle, GIFAPIX_OPTION_REVERSE, 1);
  if (o.bounce) GIFAPIX_SetOption(handle, GIFAPIX_OPTION_BOUNCE, 1);
}

}  // namespace gifconv
