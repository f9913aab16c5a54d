#pragma once

#include <cstdint>

#include "common/image_view.h"
#include "common/status.h"

namespace gifapi {

// True when ScaleImage writes nothing for this request: the area-average
// modes 12 and 13 only reduce, and an empty source or destination has nothing
// to give or take. mode is 0..17.
constexpr bool ScaleLeavesDestinationUnwritten(int32_t mode, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                                               int32_t dstHeight) {
  const bool areaMode = mode == 12 || mode == 13;
  if (areaMode && (dstWidth > srcWidth || dstHeight > srcHeight)) return true;
  return dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0;
}

// Resizes a 32-bit image into `dst` (its whole size) with one of the
// eighteen modes (even: float weights, odd: 16-bit fixed point; 7 = Lanczos 3
// fixed point is the default). kInvalidArgument for a mode outside 0..17,
// before anything is allocated or written. Where
// ScaleLeavesDestinationUnwritten holds it returns Ok without writing. Table
// sizes beyond what a sequence can hold raise std::length_error, before any
// destination row is written.
Status ScaleImage(ArgbView src, MutableArgbView dst, int32_t mode, float parameter);

}  // namespace gifapi
