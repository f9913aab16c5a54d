#pragma once
// Median-cut palette generation over a Histogram's items, and the steps it is
// made of (exposed for the tests).

#include <cstdint>

#include "quant/colormap.h"
#include "quant/histogram.h"

namespace gifapi {
class ThreadPool;
}  // namespace gifapi

namespace gifapi {

struct MedianCutBox {
  FloatPixel color;
  FloatPixel variance;  // per channel, weighted
  double weightSum = 0;
  double totalError = 0;  // negative while not computed
  uint32_t startIndex = 0;
  uint32_t itemCount = 0;
};

// A palette of 1..maxColors entries, entry i from box i, with the subset taken
// when the box count reached SubsetSize(maxColors). Reorders the items and
// changes their adjustedWeight, colorWeight and sortValue.
// A pool shares out the work on large boxes; the result is the same.
// Every function over items exists for HistogramItem and GridHistogramItem;
// both give the same results for the same colours.
template <typename Item>
ColormapPtr MedianCut(BasicHistogram<Item>& histogram, uint32_t maxColors, double targetError, float minOpaque,
                      ThreadPool* pool = nullptr);

// ceil(maxColors ^ 0.7): 49 for 255.
uint32_t SubsetSize(uint32_t maxColors);

template <typename Item>
FloatPixel AveragePixels(const Item* items, uint32_t count, float minOpaque);
// Weighted per-channel variance of the box's items around box.color.
template <typename Item>
FloatPixel BoxVariance(const MedianCutBox& box, const Item* items);
// Index of the box to split next, or -1 when none can be.
int32_t BestSplittableBox(const MedianCutBox* boxes, uint32_t boxCount);
// Fills sortValue (and a HistogramItem's colorWeight) of the box's items,
// moves its median to the middle and returns half of the summed colour
// weight; `median` (optional) receives the median colour.
template <typename Item>
double PrepareSort(const MedianCutBox& box, Item* items, ThreadPool* pool = nullptr, FloatPixel* median = nullptr);
// Quickselect step by decreasing sortValue; returns the pivot's position.
template <typename Item>
uint32_t PartitionBySortValue(Item* base, uint32_t len);
// Its plain form, kept as the reference: the same arrangement of items.
uint32_t PartitionBySortValueScalar(HistogramItem* base, uint32_t len);
// Puts into positions sortStart .. sortStart + sortLen - 1 what a full sort by
// decreasing sortValue would.
template <typename Item>
void PartialSortRange(Item* base, uint32_t len, int64_t sortStart, uint32_t sortLen);
// The first item, in decreasing-key order, at which the running colorWeight
// (from lowerWeight) exceeds halfWeight, or null.
HistogramItem* SplitAtHalfWeight(HistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight);
// The same with each item's colour weight computed from the box's median.
// A pool computes the weights of long runs.
GridHistogramItem* SplitAtHalfWeight(GridHistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight,
                                     const FloatPixel& median, ThreadPool* pool = nullptr);
// Where the items of each box stand: box i's in buffers[where[i]]; without
// `where`, every box's in buffers[0].
template <typename Item>
struct BoxItems {
  const Item* buffers[2] = {nullptr, nullptr};
  const uint8_t* where = nullptr;
  const Item* Of(uint32_t box) const { return buffers[where ? where[box] : 0]; }
};
// Whether the summed box errors stay within `limit`; computes and caches
// missing box errors only as needed.
template <typename Item>
bool BoxErrorBelowTarget(MedianCutBox* boxes, uint32_t boxCount, double limit, const BoxItems<Item>& items);
// A pool sums the boxes at once, each in its items' order.
template <typename Item>
ColormapPtr ColormapFromBoxes(const MedianCutBox* boxes, uint32_t count, const BoxItems<Item>& items,
                              ThreadPool* pool = nullptr);
template <typename Item>
void AdjustHistogramWeights(BasicHistogram<Item>& histogram, const MedianCutBox* boxes, uint32_t boxCount,
                            const Colormap& map, ThreadPool* pool = nullptr);

}  // namespace gifapi
