/*
 * Scales each translucent pixel's B, G and R by its alpha in place, so it must run only once over
 * a buffer.
 */
#include "platform/premultiply.h"

namespace gifapi::platform {

void PremultiplyBgra(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    const uint32_t a = pixels[3];
    if (a == 255) continue;
    pixels[0] = PremultiplyChannel(pixels[0], a);
    pixels[1] = PremultiplyChannel(pixels[1], a);
    pixels[2] = PremultiplyChannel(pixels[2], a);
  }
}

}  // namespace gifapi::platform
