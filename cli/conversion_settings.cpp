/*
 * Passes the parsed options to a converter handle through the library's setters, leaving most
 * optional values untouched when not given, and ends with the edits from SetEdits.
 */
#include "conversion_settings.h"

#include <algorithm>

#include "gifapi_ext.h"
#include "edit_settings.h"

namespace gifconv {

namespace {

constexpr int32_t kMostThreads = 256;  // GIFAPIX_OPTION_THREADS' range

}  // namespace

void ApplySettings(GifApiConverter* h, const Options& o, int32_t threads) {
  if (o.fps) GIFAPI_SetFPS(h, *o.fps);
  // The rate is the same kDelayFps for every delay; the delay's own value is not passed on here.
  if (o.delayCs) GIFAPI_SetFPS(h, kDelayFps);
  if (o.width) GIFAPI_SetWidth(h, *o.width);
  // A height alone: the width follows it.
  if (o.height && !o.width) GIFAPI_SetWidth(h, 0);
  if (o.filter) GIFAPI_SetScaleFilter(h, *o.filter);
  if (o.loop) GIFAPI_SetLoop(h, *o.loop);
  // These switches are passed on in either state, so false is set explicitly too.
  GIFAPI_SetInputWidth(h, o.keepSize);
  GIFAPI_SetInputFPS(h, o.keepFrames);
  GIFAPI_SetFrameBlend(h, o.blend);
  // 0 becomes 1 and 1000 becomes 256.
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, std::clamp(threads, 1, kMostThreads));
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_TRACE, o.trace ? 1 : 0);
  if (o.optimize) GIFAPIX_SetOption(h, GIFAPIX_OPTION_OPTIMIZE, 1);
  if (o.lossy) GIFAPIX_SetOption(h, GIFAPIX_OPTION_LOSSY, *o.lossy);
  if (o.colors) GIFAPIX_SetOption(h, GIFAPIX_OPTION_COLORS, *o.colors);
  SetEdits(h, o);
}

}  // namespace gifconv
