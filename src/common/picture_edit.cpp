/*
 * Crops by moving a view's start instead of copying pixels, packs a view into its own buffer on
 * request, and works out scaled sizes in truncating 64-bit arithmetic.
 */
#include "common/picture_edit.h"

#include <algorithm>
#include <cstring>

namespace gifapi {

bool CropFits(const CropRect& crop, int64_t width, int64_t height) {
  // The sums are made in 64 bits, so a large x plus width cannot overflow and pass as fitting.
  return crop.IsSet() && crop.x >= 0 && crop.y >= 0 && int64_t{crop.x} + crop.width <= width &&
         int64_t{crop.y} + crop.height <= height;
}

ArgbView CropView(const ArgbView& view, const CropRect& crop) {
  if (!crop.IsSet()) return view;
  // The full picture's stride stays, since rows are still that far apart in the shared pixels.
  return {view.Row(crop.y) + crop.x, view.stride, crop.width, crop.height};
}

ArgbBuffer CopyPixels(const ArgbView& view) {
  ArgbBuffer copy = ArgbBuffer::Allocate(view.width, view.height);
  for (int32_t y = 0; y < view.height; ++y) {
    std::memcpy(copy.Row(y), view.Row(y), static_cast<size_t>(view.width) * 4);
  }
  return copy;
}

BoxSize FitInBox(int64_t width, int64_t height, int64_t boxWidth, int64_t boxHeight) {
  if (width <= 0 || height <= 0) return {boxWidth, 0};
  if (boxHeight <= 0) return {boxWidth, boxWidth * height / width};
  if (boxWidth <= 0) return {std::max<int64_t>(boxHeight * width / height, 1), boxHeight};
  // Width-bound when boxWidth / width <= boxHeight / height.
  if (boxWidth * height <= boxHeight * width) return {boxWidth, std::max<int64_t>(boxWidth * height / width, 1)};
  // Height-bound: 10 x 4000 in a 100 x 200 box gives 200 * 10 / 4000 = 0, raised to 1.
  return {std::max<int64_t>(boxHeight * width / height, 1), boxHeight};
}

}  // namespace gifapi
