#pragma once
// The two ways of filling an AxisTable for one axis.

#include <cstdint>

#include "scale/axis_table.h"
#include "scale/kernels.h"

namespace gifapi {

// Samples `kernel` for each of dstSize output pixels, over a support of
// `radius` source pixels widened by the reduction factor when the axis
// shrinks; samples outside 0..srcSize-1 fold onto the edge pixels.
// Requires srcSize >= 1 and dstSize >= 0.
void BuildKernelTable(AxisTable& table, WeightFormat format, int32_t srcSize, int32_t dstSize, float radius,
                      const Kernel& kernel, bool vertical);

// Area average: weights are the exact overlaps of source and destination
// pixels. Requires 1 <= dstSize <= srcSize.
void BuildAreaTable(AxisTable& table, WeightFormat format, int32_t srcSize, int32_t dstSize, bool vertical);

}  // namespace gifapi
