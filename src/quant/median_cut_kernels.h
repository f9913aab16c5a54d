#pragma once
// The median cut's per-item loops in their plain form and their SSE2 form
// (chosen in quant_dispatch.cpp); both give identical results.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "quant/colormap.h"
#include "quant/histogram.h"
#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

struct MedianCutKernels {
  FloatPixel (*averagePixels)(const GridHistogramItem* items, uint32_t count, float minOpaque);
  // Per-channel sums of adjustedWeight x squared deviation from `mean`,
  // before the channel factors.
  void (*varianceSums)(const GridHistogramItem* items, uint32_t count, const FloatPixel& mean, double sums[4]);
  // The colour weight of each item from its distance to `median`, into
  // `weights` (count floats).
  void (*colorWeights)(const GridHistogramItem* items, uint32_t count, const FloatPixel& median, float* weights);
};

// The colour weight of one item, as colorWeights gives it.
inline float ColorWeight(const FloatPixel& median, const FloatPixel& color, float adjustedWeight) {
  float d = ColorDifference(median, color);
  if (d < kSmallColourDistance) d *= 0.5f;
  const double spread = static_cast<float>(std::sqrt(static_cast<double>(d)));
  return static_cast<float>((std::sqrt(static_cast<double>(1.0f + adjustedWeight)) - 1) * spread);
}

// Colour weights are made a chunk at a time.
inline constexpr uint32_t kColorWeightChunk = 256;
// Adds the colour weights of items[0 .. count), in item order, to `running`
// while it stays below `limit`; returns whether it did to the end.
inline bool AddColorWeightsBelow(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                                 const FloatPixel& median, double& running, double limit) {
  float weights[kColorWeightChunk];
  for (uint32_t first = 0; first < count; first += kColorWeightChunk) {
    const uint32_t n = std::min(kColorWeightChunk, count - first);
    kernels.colorWeights(items + first, n, median, weights);
    for (uint32_t i = 0; i < n; ++i) {
      running += weights[i];
      if (!(running < limit)) return false;
    }
  }
  return true;
}

const MedianCutKernels& ScalarMedianCutKernels();
// In builds with the fast forms only (see quant_dispatch.h).
const MedianCutKernels& Sse2MedianCutKernels();
// Its colour weights eight at a time; the sums are the SSE2 form's.
const MedianCutKernels& Avx2MedianCutKernels();

}  // namespace gifapi
