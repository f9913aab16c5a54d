// Per-box statistics of the median cut.
#include <algorithm>
#include <cmath>

#include "quant/median_cut.h"
#include "quant/nearest_map.h"

namespace gifapi {

uint32_t SubsetSize(uint32_t maxColors) {
  const float power = static_cast<float>(std::pow(static_cast<double>(static_cast<float>(maxColors)),
                                                  static_cast<double>(0.7f)));
  return static_cast<uint32_t>(std::ceil(power));
}

FloatPixel AveragePixels(const HistogramItem* items, uint32_t count, float minOpaque) {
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
  if (a / sum >= minOpaque && maxA >= 255.0f / 256.0f) out.a = 1;
  return out;
}

namespace {

inline double SquaredDeviation(float mean, float value, double threshold) {
  const double d = mean - value;
  const double d2 = d * d;
  return d2 < threshold ? d2 * 0.5 : d2;
}

}  // namespace

FloatPixel BoxVariance(const MedianCutBox& box, const HistogramItem* items) {
  const FloatPixel& m = box.color;
  double a = 0, r = 0, g = 0, b = 0;
  const HistogramItem* run = items + box.startIndex;
  for (uint32_t i = 0; i < box.itemCount; ++i) {
    const double w = run[i].adjustedWeight;
    const FloatPixel& c = run[i].color;
    a += w * SquaredDeviation(m.a, c.a, 1.0 / 16384);
    r += w * SquaredDeviation(m.r, c.r, 1.0 / 65536);
    g += w * SquaredDeviation(m.g, c.g, 1.0 / 65536);
    b += w * SquaredDeviation(m.b, c.b, 1.0 / 65536);
  }
  return {static_cast<float>(a * 0.25), static_cast<float>(r * 0.4375), static_cast<float>(g * 0.5625),
          static_cast<float>(b * 0.3125)};
}

int32_t BestSplittableBox(const MedianCutBox* boxes, uint32_t boxCount) {
  int32_t best = -1;
  double bestScore = 0;
  for (uint32_t i = 0; i < boxCount; ++i) {
    if (boxes[i].itemCount < 2) continue;
    const FloatPixel& v = boxes[i].variance;
    const float spread = std::max(v.a, std::max(std::max(v.r, v.g), v.b));
    const double score = spread * boxes[i].weightSum;
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

bool BoxErrorBelowTarget(MedianCutBox* boxes, uint32_t boxCount, double targetError, const Histogram& histogram) {
  const double limit = histogram.totalPerceptualWeight * targetError;
  double sum = 0;
  for (uint32_t i = 0; i < boxCount; ++i) {
    if (boxes[i].totalError >= 0) {
      sum += boxes[i].totalError;
      if (sum > limit) return false;
    }
  }
  for (uint32_t i = 0; i < boxCount; ++i) {
    MedianCutBox& box = boxes[i];
    if (box.totalError >= 0) continue;
    const HistogramItem* run = histogram.items.get() + box.startIndex;
    double error = 0;
    for (uint32_t j = 0; j < box.itemCount; ++j) {
      error += run[j].perceptualWeight * ColorDifference(box.color, run[j].color);
    }
    box.totalError = error;
    sum += error;
    if (sum > limit) return false;
  }
  return true;
}

ColormapPtr ColormapFromBoxes(const MedianCutBox* boxes, uint32_t count, const HistogramItem* items) {
  ColormapPtr map = NewColormap(count);
  for (uint32_t i = 0; i < count; ++i) {
    float popularity = 0;
    const HistogramItem* run = items + boxes[i].startIndex;
    for (uint32_t j = 0; j < boxes[i].itemCount; ++j) popularity += run[j].perceptualWeight;
    map->palette[i].color = boxes[i].color;
    map->palette[i].popularity = popularity;
  }
  return map;
}

void AdjustHistogramWeights(Histogram& histogram, const MedianCutBox* boxes, uint32_t boxCount, const Colormap& map) {
  for (uint32_t i = 0; i < boxCount; ++i) {
    const FloatPixel& entry = map.palette[i].color;
    HistogramItem* run = histogram.items.get() + boxes[i].startIndex;
    for (uint32_t j = 0; j < boxes[i].itemCount; ++j) {
      const float grow = static_cast<float>(std::sqrt(static_cast<double>(1.0f + 0.5f * ColorDifference(entry, run[j].color))));
      run[j].adjustedWeight = run[j].adjustedWeight * grow;
    }
  }
}

}  // namespace gifapi
