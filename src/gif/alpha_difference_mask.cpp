#include "gif/alpha_difference_mask.h"

#include <cstddef>

#include "gif/gif_dispatch.h"

namespace gifapi {

namespace {

bool IsOpaque(uint32_t p) { return (p >> 24) != 0; }

}  // namespace

DifferenceMask MakeAlphaDifferenceMask(const ArgbBuffer& current, const ArgbBuffer& shown, ChangeRect& rect) {
  if (current.height != shown.height || current.width != shown.width) return nullptr;
  const int32_t width = current.width;
  const int32_t height = current.height;
  const size_t w = static_cast<size_t>(width);
  auto mask = std::make_unique_for_overwrite<uint8_t[]>(w * static_cast<size_t>(height));
  const DifferenceMaskKernels& kernels = *ActiveGifKernels().differenceMask;
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* a = current.Row(y);
    const uint32_t* b = shown.Row(y);
    uint8_t* row = mask.get() + static_cast<size_t>(y) * w;
    kernels.toleranceRow(a, b, row, width);
    for (int32_t x = 0; x < width; ++x) {
      const bool opaqueA = IsOpaque(a[x]);
      if (opaqueA != IsOpaque(b[x])) {
        row[x] = kMaskChanged;
      } else if (!opaqueA) {
        row[x] = kMaskUnchanged;
      }
    }
  }
  kernels.clearIsolated(mask.get(), width, height);
  rect = ChangeRect{};
  WidenChangeRect(mask.get(), width, height, rect);
  return mask;
}

ChangeRect VanishingRect(const ArgbBuffer& current, const ArgbBuffer& shown) {
  ChangeRect rect;
  for (int32_t y = 0; y < current.height; ++y) {
    const uint32_t* a = current.Row(y);
    const uint32_t* b = shown.Row(y);
    for (int32_t x = 0; x < current.width; ++x) {
      if (IsOpaque(b[x]) && !IsOpaque(a[x])) {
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
