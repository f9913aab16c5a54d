#pragma once
// AddFrameToHistogram for large frames: the same weights, computed a row at a
// time with a few rows of state instead of two whole float maps, so that a
// large still costs little more than its own pixels.

#include <cstdint>

#include "quant/color_weight_table.h"

namespace gifapi {

// Frames of more pixels than this take the streamed form.
inline constexpr int64_t kStreamedWeightsFrom = int64_t{1} << 22;

// The weights and their order of addition are those of the whole-map form.
void AddFrameToHistogramStreamed(ColorWeightTable& table, ArgbView frame);

}  // namespace gifapi
