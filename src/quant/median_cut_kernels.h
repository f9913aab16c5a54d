#pragma once
// The median cut's per-item loops in their plain form and their SSE2 form
// (chosen in quant_dispatch.cpp); both give identical results.

#include <cstdint>

#include "quant/colormap.h"
#include "quant/histogram.h"

namespace gifapi {

struct MedianCutKernels {
  FloatPixel (*averagePixels)(const HistogramItem* items, uint32_t count, float minOpaque);
  // Per-channel sums of adjustedWeight x squared deviation from `mean`,
  // before the channel factors.
  void (*varianceSums)(const HistogramItem* items, uint32_t count, const FloatPixel& mean, double sums[4]);
  // Sets colorWeight of each item from its distance to `median`; returns
  // the sum of the stored values.
  double (*colorWeights)(HistogramItem* items, uint32_t count, const FloatPixel& median);
};

const MedianCutKernels& ScalarMedianCutKernels();
// In builds with the fast forms only (see quant_dispatch.h).
const MedianCutKernels& Sse2MedianCutKernels();

}  // namespace gifapi
