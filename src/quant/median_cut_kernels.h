#pragma once
// The median cut's per-item loops in their plain form and, where compiled,
// their SSE2 form; both give identical results.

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
#if GIFAPI_HAVE_SSE2
const MedianCutKernels& Sse2MedianCutKernels();
#endif
// The fastest compiled form.
const MedianCutKernels& ActiveMedianCutKernels();

}  // namespace gifapi
