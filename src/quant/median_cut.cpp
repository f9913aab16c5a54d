#include "quant/median_cut.h"

#include <algorithm>
#include <memory>

#include "common/thread_pool.h"

namespace gifapi {

namespace {

// Boxes below this many colours are not worth handing to other threads.
constexpr uint32_t kParallelItems = 65536;

template <typename Item>
double SumAdjustedWeight(const Item* items, uint32_t count) {
  double sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += items[i].adjustedWeight;
  return sum;
}

template <typename Item>
void FinishBox(MedianCutBox& box, const Item* items, float minOpaque) {
  box.color = AveragePixels(items + box.startIndex, box.itemCount, minOpaque);
  box.totalError = -1;
  box.variance = BoxVariance(box, items);
}

// The split of a run: where each item's colour weight is read from.
HistogramItem* SplitOf(HistogramItem* run, uint32_t len, double& lowerWeight, double halfWeight, const FloatPixel&) {
  return SplitAtHalfWeight(run, len, lowerWeight, halfWeight);
}
GridHistogramItem* SplitOf(GridHistogramItem* run, uint32_t len, double& lowerWeight, double halfWeight,
                           const FloatPixel& median) {
  return SplitAtHalfWeight(run, len, lowerWeight, halfWeight, median);
}

}  // namespace

template <typename Item>
ColormapPtr MedianCut(BasicHistogram<Item>& histogram, uint32_t maxColors, double targetError, float minOpaque,
                      ThreadPool* pool) {
  Item* items = histogram.items.get();
  auto boxes = std::make_unique<MedianCutBox[]>(maxColors);
  boxes[0].startIndex = 0;
  boxes[0].itemCount = histogram.size;
  boxes[0].weightSum = SumAdjustedWeight(items, histogram.size);
  FinishBox(boxes[0], items, minOpaque);
  uint32_t boxCount = 1;

  const uint32_t subsetSize = SubsetSize(maxColors);
  ColormapPtr subset;
  while (boxCount < maxColors) {
    if (boxCount == subsetSize) subset = ColormapFromBoxes(boxes.get(), boxCount, items);
    const int32_t bi = BestSplittableBox(boxes.get(), boxCount);
    if (bi < 0) break;
    MedianCutBox& box = boxes[bi];
    FloatPixel median;
    const double halfWeight = PrepareSort(box, items, pool, &median);

    Item* run = items + box.startIndex;
    double lowerWeight = 0;
    const Item* p = SplitOf(run, box.itemCount, lowerWeight, halfWeight, median);
    uint32_t breakAt = box.itemCount - 1;
    if (p) breakAt = std::min<uint32_t>(breakAt, static_cast<uint32_t>(p - run) + 1);
    const double lowerSum = SumAdjustedWeight(run, breakAt);

    MedianCutBox& upper = boxes[boxCount];
    upper.startIndex = box.startIndex + breakAt;
    upper.itemCount = box.itemCount - breakAt;
    upper.weightSum = box.weightSum - lowerSum;
    box.itemCount = breakAt;
    box.weightSum = lowerSum;
    // The two halves are independent: each is summed on its own, in order.
    if (pool && box.itemCount + upper.itemCount >= kParallelItems) {
      MedianCutBox* const halves[2] = {&box, &upper};
      ParallelFor(pool, 2, [&](size_t i) { FinishBox(*halves[i], items, minOpaque); });
    } else {
      FinishBox(box, items, minOpaque);
      FinishBox(upper, items, minOpaque);
    }
    ++boxCount;

    if (BoxErrorBelowTarget(boxes.get(), boxCount, targetError, histogram)) break;
  }

  ColormapPtr map = ColormapFromBoxes(boxes.get(), boxCount, items);
  map->subset = std::move(subset);
  AdjustHistogramWeights(histogram, boxes.get(), boxCount, *map);
  return map;
}

template ColormapPtr MedianCut(Histogram&, uint32_t, double, float, ThreadPool*);
template ColormapPtr MedianCut(GridHistogram&, uint32_t, double, float, ThreadPool*);

}  // namespace gifapi
