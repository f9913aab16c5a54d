/*
 * Finds out whether an image has translucent pixels and, if so, reduces each to fully opaque or
 * fully transparent, rewriting the rows in place.
 */
#include <cstddef>

#include "quant/alpha_pixels.h"

namespace gifapi {

namespace {

// round(c * 255 / a) for 0 < a, at most 255: the nearest straight value.
uint32_t Unpremultiply(uint32_t c, uint32_t a) {
  // Adding a / 2 rounds to nearest: c = 64, a = 128 gives 16384 / 128 = 128. A colour above its
  // alpha would exceed 255 (200 gives 398) and is capped.
  const uint32_t v = (c * 255 + a / 2) / a;
  return v > 255 ? 255 : v;
}

}  // namespace

bool HasTranslucentPixel(const ArgbBuffer& image) {
  for (int32_t y = 0; y < image.height; ++y) {
    const uint32_t* row = image.Row(y);
    // The AND keeps a top byte of 255 only if every alpha in the row is 255.
    uint32_t all = 0xFF000000u;
    for (int32_t x = 0; x < image.width; ++x) all &= row[x];
    if (all < 0xFF000000u) return true;
  }
  return false;
}

void FlattenAlpha(ArgbBuffer& image) {
  for (int32_t y = 0; y < image.height; ++y) {
    uint32_t* row = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      if (a == 255) continue;
      if (a < kOpaqueAlphaThreshold) {
        row[x] = 0;
        continue;
      }
      const uint32_t r = Unpremultiply((p >> 16) & 0xFF, a);
      const uint32_t g = Unpremultiply((p >> 8) & 0xFF, a);
      const uint32_t b = Unpremultiply(p & 0xFF, a);
      row[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
}

}  // namespace gifapi
