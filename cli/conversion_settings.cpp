#include "conversion_settings.h"

namespace gifconv {

void ApplySettings(GifApiConverter* h, const Options& o) {
  if (o.fps) GIFAPI_SetFPS(h, *o.fps);
  if (o.width) GIFAPI_SetWidth(h, *o.width);
  if (o.filter) GIFAPI_SetScaleFilter(h, *o.filter);
  if (o.loop) GIFAPI_SetLoop(h, *o.loop);
  GIFAPI_SetInputWidth(h, o.keepSize);
  GIFAPI_SetInputFPS(h, o.keepFrames);
  GIFAPI_SetFrameBlend(h, o.blend);
}

}  // namespace gifconv
