// Per-box statistics of the median cut.
#include <algorithm>
#include <cmath>

#include "common/thread_pool.h"
#include "quant/median_cut.h"
#include "quant/median_cut_kernels.h"
#include "quant/quant_dispatch.h"
#include "quant/nearest_map.h"

namespace gifapi {

uint32_t SubsetSize(uint32_t maxColors) {
  // The power is rounded to single before the ceiling, so a double a hair above a whole number
  // need not add an entry. For 4 it is about 2.64, giving 3; for 3 it is about 2.16, also giving
  // 3, a count CutBoxes cannot meet while still below maxColors, so no subset is taken.
  const float power =
      static_cast<float>(std::pow(static_cast<double>(static_cast<float>(maxColors)), static_cast<double>(0.7f)));
  return static_cast<uint32_t>(std::ceil(power));
}

FloatPixel AveragePixels(const GridHistogramItem* items, uint32_t count, float minOpaque) {
  return ActiveQuantKernels().medianCut->averagePixels(items, count, minOpaque);
}

// Deviations are taken from box.color, so the average must be stored first, as FinishBox does.
FloatPixel BoxVariance(const MedianCutBox& box, const GridHistogramItem* items) {
  double sums[4];
  ActiveQuantKernels().medianCut->varianceSums(items + box.startIndex, box.itemCount, box.color, sums);
  // Green counts most and blue least, as the eye weighs them.
  return {static_cast<float>(sums[0] * 0.25), static_cast<float>(sums[1] * 0.4375),
          static_cast<float>(sums[2] * 0.5625), static_cast<float>(sums[3] * 0.3125)};
}

int32_t BestSplittableBox(const MedianCutBox* boxes, uint32_t boxCount) {
  int32_t best = -1;
  double bestScore = 0;
  for (uint32_t i = 0; i < boxCount; ++i) {
    if (boxes[i].itemCount < 2) continue;
    const FloatPixel& v = boxes[i].variance;
    const float spread = std::max(v.a, std::max(std::max(v.r, v.g), v.b));
    const double score = spread * boxes[i].weightSum;
    // The strict comparison from 0 passes over boxes without spread or weight and gives ties to
    // the lowest index. A spread of 0.02 with weight 100 scores 2 and beats 0.05 with weight 30,
    // which scores 1.5.
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

bool BoxErrorBelowTarget(MedianCutBox* boxes, uint32_t boxCount, double limit, const BoxItems& items) {
  double sum = 0;
  for (uint32_t i = 0; i < boxCount; ++i) {
    // Known errors are summed first, so a limit they already exceed is refused without reading an
    // item: 4 and 7 against a limit of 10 end here.
    if (boxes[i].totalError >= 0) {
      sum += boxes[i].totalError;
      if (sum > limit) return false;
    }
  }
  for (uint32_t i = 0; i < boxCount; ++i) {
    MedianCutBox& box = boxes[i];
    if (box.totalError >= 0) continue;
    const GridHistogramItem* run = items.Of(i) + box.startIndex;
    double error = 0;
    for (uint32_t j = 0; j < box.itemCount; ++j) {
      error += run[j].perceptualWeight * ColorDifference(box.color, ColorOf(run[j]));
    }
    // Kept before the limit test, so an early return still saves this box's work; later boxes stay
    // negative until a call needs them.
    box.totalError = error;
    sum += error;
    if (sum > limit) return false;
  }
  return true;
}

ColormapPtr ColormapFromBoxes(const MedianCutBox* boxes, uint32_t count, const BoxItems& items, ThreadPool* pool) {
  ColormapPtr map = NewColormap(count);
  ParallelFor(pool, count, [&](size_t i) {
    float popularity = 0;
    const GridHistogramItem* run = items.Of(static_cast<uint32_t>(i)) + boxes[i].startIndex;
    for (uint32_t j = 0; j < boxes[i].itemCount; ++j) popularity += run[j].perceptualWeight;
    map->palette[i].color = boxes[i].color;
    map->palette[i].popularity = popularity;
  });
  return map;
}

// Works on the histogram's own buffer, so items split ahead must have been gathered there first.
// Entry i must come from box i.
void AdjustHistogramWeights(GridHistogram& histogram, const MedianCutBox* boxes, uint32_t boxCount, const Colormap& map,
                            ThreadPool* pool) {
  ParallelFor(pool, boxCount, [&](size_t i) {
    const FloatPixel& entry = map.palette[i].color;
    GridHistogramItem* run = histogram.items.get() + boxes[i].startIndex;
    for (uint32_t j = 0; j < boxes[i].itemCount; ++j) {
      // A colour equal to its entry keeps its weight; a difference of 1 multiplies it by
      // sqrt(1.5), about 1.22.
      const float grow =
          static_cast<float>(std::sqrt(static_cast<double>(1.0f + 0.5f * ColorDifference(entry, ColorOf(run[j])))));
      run[j].adjustedWeight = run[j].adjustedWeight * grow;
    }
  });
}

}  // namespace gifapi
