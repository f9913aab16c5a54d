#pragma once

#include <cstdint>

#include "common/argb_buffer.h"
#include "common/image_view.h"

namespace gifapi {

// A new dstWidth x dstHeight frame scaled from `source` with `mode`, one that
// EffectiveScaleMode gives (0..17). Where ScaleImage writes nothing (an area
// mode asked to enlarge) or refuses the mode, the frame is transparent black
// rather than uninitialised memory. The caller has checked that the size
// fits.
ArgbBuffer ScaleToNewFrame(ArgbView source, int32_t dstWidth, int32_t dstHeight, int32_t mode);

}  // namespace gifapi
