#pragma once
// The mode table behind ScaleImage, open to tests that run one mode with a
// chosen form of the passes.

#include <cstdint>

#include "common/scale_mode_range.h"
#include "scale/passes.h"

namespace gifapi {

// Fills both tables for `mode` (0..17): horizontal first, then vertical.
void BuildScaleTables(ScaleTables& tables, int32_t mode, float parameter, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight);

WeightFormat ScaleModeFormat(int32_t mode);

// ScaleImage with the given form of the passes.
void ScaleImageWith(const PassKernels& kernels, const uint32_t* srcPixels, int32_t srcStride, int32_t srcWidth,
                    int32_t srcHeight, uint32_t* dstPixels, int32_t dstStride, int32_t dstWidth, int32_t dstHeight,
                    int32_t mode, float parameter);

}  // namespace gifapi
