#pragma once
// The builder behind every difference mask, over a row rule compiled in.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gif/difference_mask.h"
#include "gif/gif_dispatch.h"

namespace gifapi {

// Tolerance rows, each then passed to adjustRow(current, previous, maskRow,
// width), the clean-up of isolated unchanged pixels and the ChangeRect.
// Null (rect untouched) when the sizes differ.
template <class AdjustRow>
DifferenceMask MakeMask(const ArgbBuffer& current, const ArgbBuffer& previous, ChangeRect& rect, AdjustRow adjustRow) {
  if (current.height != previous.height || current.width != previous.width) return nullptr;
  const int32_t width = current.width;
  const int32_t height = current.height;
  const size_t w = static_cast<size_t>(width);
  auto mask = std::make_unique_for_overwrite<uint8_t[]>(w * static_cast<size_t>(height));
  const DifferenceMaskKernels& kernels = *ActiveGifKernels().differenceMask;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = mask.get() + static_cast<size_t>(y) * w;
    kernels.toleranceRow(current.Row(y), previous.Row(y), row, width);
    adjustRow(current.Row(y), previous.Row(y), row, width);
  }
  kernels.clearIsolated(mask.get(), width, height);
  rect = ChangeRect{};
  WidenChangeRect(mask.get(), width, height, rect);
  return mask;
}

}  // namespace gifapi
