/*
 * Computes a box's average colour, its per-channel variance sums and its items' colour weights,
 * one item at a time. The three loops are handed out as a table of function pointers, so callers
 * can swap in a vector form. They share no state, and the box sums are added in double in item
 * order, an order the vector forms must follow to round alike.
 */
#include "quant/median_cut_kernels.h"

#include <algorithm>
#include <cmath>

#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

FloatPixel AveragePixelsScalar(const GridHistogramItem* items, uint32_t count, float minOpaque) {
  double sum = 0, a = 0, r = 0, g = 0, b = 0;
  float maxA = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const FloatPixel c = ColorOf(items[i]);
    // Leaning away from mid-grey keeps saturated colours from washing out.
    const double dr = 0.5f - c.r, dg = 0.5f - c.g, db = 0.5f - c.b;
    // The factor runs from 1 at mid-grey to 1.75 at a corner such as pure red, where each channel
    // is 0.5 away.
    const double weight = (((dr * dr + 1.0) + dg * dg) + db * db) * items[i].adjustedWeight;
    sum += weight;
    a += c.a * weight;
    r += c.r * weight;
    g += c.g * weight;
    b += c.b * weight;
    maxA = std::max(maxA, c.a);
  }
  // An empty or weightless box would divide by zero; dividing by 1 leaves its channels at or near
  // zero.
  if (sum > -1e-6 && sum < 1e-6) sum = 1;
  FloatPixel out{static_cast<float>(a / sum), static_cast<float>(r / sum), static_cast<float>(g / sum),
                 static_cast<float>(b / sum)};
  if (a / sum >= minOpaque && maxA >= kNearlyOpaqueAlpha) out.a = 1;
  return out;
}

// Deviations too small to matter count half.
inline double SquaredDeviation(float mean, float value, double threshold) {
  // The subtraction is done in single and only then widened, a rounding step the vector forms
  // repeat.
  const double d = mean - value;
  const double d2 = d * d;
  return d2 < threshold ? d2 * 0.5 : d2;
}

void VarianceSumsScalar(const GridHistogramItem* items, uint32_t count, const FloatPixel& m, double sums[4]) {
  double a = 0, r = 0, g = 0, b = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const double w = items[i].adjustedWeight;
    const FloatPixel c = ColorOf(items[i]);
    a += w * SquaredDeviation(m.a, c.a, kSmallAlphaDeviation);
    r += w * SquaredDeviation(m.r, c.r, kSmallColourDeviation);
    g += w * SquaredDeviation(m.g, c.g, kSmallColourDeviation);
    b += w * SquaredDeviation(m.b, c.b, kSmallColourDeviation);
  }
  sums[0] = a;
  sums[1] = r;
  sums[2] = g;
  sums[3] = b;
}

void ColorWeightsScalar(const GridHistogramItem* items, uint32_t count, const FloatPixel& median, float* weights) {
  for (uint32_t i = 0; i < count; ++i) weights[i] = ColorWeight(median, ColorOf(items[i]), items[i].adjustedWeight);
}

}  // namespace

const MedianCutKernels& ScalarMedianCutKernels() {
  static const MedianCutKernels kernels{AveragePixelsScalar, VarianceSumsScalar, ColorWeightsScalar};
  return kernels;
}

}  // namespace gifapi
