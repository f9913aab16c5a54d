#include "scale/scale_image.h"

namespace gifapi {

// Placeholder until the resampler lands.
void ScaleImage(const uint32_t*, int32_t, int32_t, int32_t, uint32_t*, int32_t, int32_t, int32_t, int32_t mode,
                float) {
  if (mode < 0 || mode > 17) throw ScaleModeNotSupported{};
}

}  // namespace gifapi
