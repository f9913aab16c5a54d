/*
 * Compares two ARGB frames by whether each pixel's alpha is zero, once as a row step that adjusts
 * a difference mask and once as a bounding box of vanishing pixels.
 */
#include "gif/alpha_difference_mask.h"

#include "gif/mask_builder.h"

namespace gifapi {

namespace {

bool IsOpaque(uint32_t p) { return (p >> 24) != 0; }

// A pixel that turns opaque or transparent changed; two transparent pixels
// are equal.
void AlphaRow(const uint32_t* current, const uint32_t* shown, uint8_t* mask, int32_t width) {
  // Where both pixels are opaque, mask[x] keeps the value it came with, so colour differences
  // there must be judged outside this loop.
  for (int32_t x = 0; x < width; ++x) {
    const bool opaque = IsOpaque(current[x]);
    if (opaque != IsOpaque(shown[x])) {
      mask[x] = kMaskChanged;
    } else if (!opaque) {
      mask[x] = kMaskUnchanged;
    }
  }
}

}  // namespace

DifferenceMask MakeAlphaDifferenceMask(const ArgbBuffer& current, const ArgbBuffer& shown, ChangeRect& rect) {
  return MakeMask(current, shown, rect, AlphaRow);
}

ChangeRect VanishingRect(const ArgbBuffer& current, const ArgbBuffer& shown) {
  ChangeRect rect;
  for (int32_t y = 0; y < current.height; ++y) {
    const uint32_t* a = current.Row(y);
    const uint32_t* b = shown.Row(y);
    for (int32_t x = 0; x < current.width; ++x) {
      if (IsOpaque(b[x]) && !IsOpaque(a[x])) {
        // Separate tests, not else-if: a single vanishing pixel at x = 5 has to become both left
        // and right.
        if (x < rect.left) rect.left = x;
        if (x > rect.right) rect.right = x;
        if (y < rect.top) rect.top = y;
        if (y > rect.bottom) rect.bottom = y;
      }
    }
  }
  return rect;
}

}  // namespace gifapi
