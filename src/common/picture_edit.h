#pragma once
// The picture edits a conversion may ask for before frames are scaled: a crop
// rectangle in the pixels a viewer sees, and the box the output must fit.

#include <cstdint>

#include "common/argb_buffer.h"
#include "common/image_view.h"

namespace gifapi {

struct CropRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;  // 0: no crop
  int32_t height = 0;
  bool IsSet() const { return width > 0 && height > 0; }
};

// True when the rectangle lies inside a width x height picture.
bool CropFits(const CropRect& crop, int64_t width, int64_t height);

// The part of `view` the crop keeps (the whole view when none is set); the
// caller has checked CropFits.
ArgbView CropView(const ArgbView& view, const CropRect& crop);
// A packed copy of the pixels `view` shows.
ArgbBuffer CopyPixels(const ArgbView& view);

struct BoxSize {
  int64_t width = 0;
  int64_t height = 0;
};

// The size a width x height picture is scaled to with the output width
// `boxWidth` and height `boxHeight` (0: not set). Without a height the
// height follows the width (boxWidth * height / width, truncated, as it
// always has); without a width, the width follows the height; with both,
// the picture fits inside the box, aspect kept, its other side truncated
// and never below 1.
BoxSize FitInBox(int64_t width, int64_t height, int64_t boxWidth, int64_t boxHeight);

}  // namespace gifapi
