#pragma once
// The median cut's per-item loops in their plain form and their SSE2 form
// (chosen in quant_dispatch.cpp); both give identical results.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quant/colormap.h"
#include "quant/histogram.h"
#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

struct MedianCutKernels {
  FloatPixel (*averagePixels)(const HistogramItem* items, uint32_t count, float minOpaque);
  // Per-channel sums of adjustedWeight x squared deviation from `mean`,
  // before the channel factors.
  void (*varianceSums)(const HistogramItem* items, uint32_t count, const FloatPixel& mean, double sums[4]);
  // Sets colorWeight of each item from its distance to `median`; returns
  // the sum of the stored values.
  double (*colorWeights)(HistogramItem* items, uint32_t count, const FloatPixel& median);
  // The same three for grid items, whose colour weights go to `weights`
  // (count floats) instead of the items.
  FloatPixel (*gridAveragePixels)(const GridHistogramItem* items, uint32_t count, float minOpaque);
  void (*gridVarianceSums)(const GridHistogramItem* items, uint32_t count, const FloatPixel& mean, double sums[4]);
  void (*gridColorWeights)(const GridHistogramItem* items, uint32_t count, const FloatPixel& median, float* weights);
};

// The colour weight of one item: what colorWeights stores, and what the
// split computes again for a grid item.
inline float ColorWeight(const FloatPixel& median, const FloatPixel& color, float adjustedWeight) {
  float d = ColorDifference(median, color);
  if (d < kSmallColourDistance) d *= 0.5f;
  const double spread = static_cast<float>(std::sqrt(static_cast<double>(d)));
  return static_cast<float>((std::sqrt(static_cast<double>(1.0f + adjustedWeight)) - 1) * spread);
}

// The kernel of `kernels` for the item type.
inline FloatPixel AveragePixelsOf(const MedianCutKernels& kernels, const HistogramItem* items, uint32_t count,
                                  float minOpaque) {
  return kernels.averagePixels(items, count, minOpaque);
}
inline FloatPixel AveragePixelsOf(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                                  float minOpaque) {
  return kernels.gridAveragePixels(items, count, minOpaque);
}
inline void VarianceSumsOf(const MedianCutKernels& kernels, const HistogramItem* items, uint32_t count,
                           const FloatPixel& mean, double sums[4]) {
  kernels.varianceSums(items, count, mean, sums);
}
inline void VarianceSumsOf(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                           const FloatPixel& mean, double sums[4]) {
  kernels.gridVarianceSums(items, count, mean, sums);
}
inline double ColorWeightsOf(const MedianCutKernels& kernels, HistogramItem* items, uint32_t count,
                             const FloatPixel& median) {
  return kernels.colorWeights(items, count, median);
}
// Grid items' colour weights are made a chunk at a time.
inline constexpr uint32_t kColorWeightChunk = 256;
// Adds the colour weights of items[0 .. count), in item order, to `running`
// while it stays below `limit`; returns whether it did to the end.
inline bool AddColorWeightsBelow(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                                 const FloatPixel& median, double& running, double limit) {
  float weights[kColorWeightChunk];
  for (uint32_t first = 0; first < count; first += kColorWeightChunk) {
    const uint32_t n = std::min(kColorWeightChunk, count - first);
    kernels.gridColorWeights(items + first, n, median, weights);
    for (uint32_t i = 0; i < n; ++i) {
      running += weights[i];
      if (!(running < limit)) return false;
    }
  }
  return true;
}
inline double ColorWeightsOf(const MedianCutKernels& kernels, GridHistogramItem* items, uint32_t count,
                             const FloatPixel& median) {
  double sum = 0;
  AddColorWeightsBelow(kernels, items, count, median, sum, std::numeric_limits<double>::infinity());
  return sum;
}

const MedianCutKernels& ScalarMedianCutKernels();
// In builds with the fast forms only (see quant_dispatch.h).
const MedianCutKernels& Sse2MedianCutKernels();

}  // namespace gifapi
