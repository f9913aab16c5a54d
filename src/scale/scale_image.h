#pragma once

#include <cstdint>

namespace gifapi {

// What ScaleImage throws for a mode outside 0..17 (the wide string
// "Not supported yet."), before anything is allocated or written.
struct ScaleModeNotSupported {
  const wchar_t* message = L"Not supported yet.";
};

// Resizes a 32-bit image with one of the eighteen modes (even: float weights,
// odd: 16-bit fixed point; 7 = Lanczos 3 fixed point is the default).
// Strides are in bytes. Modes 12 and 13 only reduce: asked to enlarge either
// axis they return without writing. A destination or a source with a side of
// 0 or less is not written either. Table sizes beyond what a sequence can
// hold raise std::length_error, before any destination row is written.
void ScaleImage(const uint32_t* srcPixels, int32_t srcStride, int32_t srcWidth, int32_t srcHeight,
                uint32_t* dstPixels, int32_t dstStride, int32_t dstWidth, int32_t dstHeight,
                int32_t mode, float parameter);

}  // namespace gifapi
