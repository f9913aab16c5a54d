#pragma once

#include <cstdint>

#include "common/argb_buffer.h"

namespace gifapi {

// A new dstWidth x dstHeight frame scaled from the source with `mode`
// (0..17). Where ScaleImage writes nothing (an area mode asked to enlarge)
// the frame is transparent black rather than uninitialised memory. The caller
// has checked that the size fits.
ArgbBuffer ScaleToNewFrame(const uint32_t* srcPixels, int32_t srcStride, int32_t srcWidth, int32_t srcHeight,
                           int32_t dstWidth, int32_t dstHeight, int32_t mode);

}  // namespace gifapi
