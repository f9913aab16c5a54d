#include "quant/median_cut_kernels.h"

#include <algorithm>
#include <cmath>

#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

FloatPixel AveragePixelsScalar(const HistogramItem* items, uint32_t count, float minOpaque) {
  double sum = 0, a = 0, r = 0, g = 0, b = 0;
  float maxA = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const HistogramItem& item = items[i];
    // Leaning away from mid-grey keeps saturated colours from washing out.
    const double dr = 0.5f - item.color.r, dg = 0.5f - item.color.g, db = 0.5f - item.color.b;
    const double weight = (((dr * dr + 1.0) + dg * dg) + db * db) * item.adjustedWeight;
    sum += weight;
    a += item.color.a * weight;
    r += item.color.r * weight;
    g += item.color.g * weight;
    b += item.color.b * weight;
    maxA = std::max(maxA, item.color.a);
  }
  if (sum > -1e-6 && sum < 1e-6) sum = 1;
  FloatPixel out{static_cast<float>(a / sum), static_cast<float>(r / sum), static_cast<float>(g / sum),
                 static_cast<float>(b / sum)};
  if (a / sum >= minOpaque && maxA >= kNearlyOpaqueAlpha) out.a = 1;
  return out;
}

// Deviations too small to matter count half.
inline double SquaredDeviation(float mean, float value, double threshold) {
  const double d = mean - value;
  const double d2 = d * d;
  return d2 < threshold ? d2 * 0.5 : d2;
}

void VarianceSumsScalar(const HistogramItem* items, uint32_t count, const FloatPixel& m, double sums[4]) {
  double a = 0, r = 0, g = 0, b = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const double w = items[i].adjustedWeight;
    const FloatPixel& c = items[i].color;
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

double ColorWeightsScalar(HistogramItem* items, uint32_t count, const FloatPixel& median) {
  double sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    float d = ColorDifference(median, items[i].color);
    if (d < kSmallColourDistance) d *= 0.5f;
    const double spread = static_cast<float>(std::sqrt(static_cast<double>(d)));
    items[i].colorWeight =
        static_cast<float>((std::sqrt(static_cast<double>(1.0f + items[i].adjustedWeight)) - 1) * spread);
    sum += items[i].colorWeight;
  }
  return sum;
}

}  // namespace

const MedianCutKernels& ScalarMedianCutKernels() {
  static const MedianCutKernels kernels{AveragePixelsScalar, VarianceSumsScalar, ColorWeightsScalar};
  return kernels;
}

}  // namespace gifapi
