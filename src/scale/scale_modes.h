#pragma once
// The mode table behind ScaleImage, open to tests that run one mode with a
// chosen form of the passes.

#include <cstdint>

#include "common/image_view.h"
#include "common/scale_mode_range.h"
#include "common/status.h"
#include "scale/passes.h"

namespace gifapi {

// Fills both tables for `mode` (0..17): horizontal first, then vertical.
void BuildScaleTables(ScaleTables& tables, int32_t mode, float parameter, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight);

WeightFormat ScaleModeFormat(int32_t mode);

// ScaleImage with the given form of the passes.
Status ScaleImageWith(const PassKernels& kernels, ArgbView src, MutableArgbView dst, int32_t mode, float parameter);

}  // namespace gifapi
