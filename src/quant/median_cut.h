#pragma once
// Median-cut palette generation over a GridHistogram's items, and the steps it is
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
// changes their adjustedWeight and sortValue.
// A pool makes the boxes' splits at once; the result is the same.
ColormapPtr MedianCut(GridHistogram& histogram, uint32_t maxColors, double targetError, float minOpaque,
                      ThreadPool* pool = nullptr);

// ceil(maxColors ^ 0.7): 49 for 255.
uint32_t SubsetSize(uint32_t maxColors);

FloatPixel AveragePixels(const GridHistogramItem* items, uint32_t count, float minOpaque);
// Weighted per-channel variance of the box's items around box.color.
FloatPixel BoxVariance(const MedianCutBox& box, const GridHistogramItem* items);
// Index of the box to split next, or -1 when none can be.
int32_t BestSplittableBox(const MedianCutBox* boxes, uint32_t boxCount);
// Fills sortValue of the box's items, moves its median to the middle and
// returns half of the summed colour weight; `median` (optional) receives the
// median colour. A pool makes the keys and weights of a large box. With
// `source`, the box's items are read from there (same positions) and written
// to `items` as their keys are made.
double PrepareSort(const MedianCutBox& box, GridHistogramItem* items, ThreadPool* pool = nullptr,
                   FloatPixel* median = nullptr, const GridHistogramItem* source = nullptr);
// Quickselect step by decreasing sortValue; returns the pivot's position.
uint32_t PartitionBySortValue(GridHistogramItem* base, uint32_t len);
// Its plain form, kept as the reference: the same arrangement of items.
uint32_t PartitionBySortValueScalar(GridHistogramItem* base, uint32_t len);
// The same arrangement again, its scans and swaps shared out over the pool.
uint32_t PartitionBySortValueOnPool(GridHistogramItem* base, uint32_t len, ThreadPool* pool);
// Puts into positions sortStart .. sortStart + sortLen - 1 what a full sort by
// decreasing sortValue would. A pool partitions long runs.
void PartialSortRange(GridHistogramItem* base, uint32_t len, int64_t sortStart, uint32_t sortLen,
                      ThreadPool* pool = nullptr);
// The first item, in decreasing-key order, at which the running colour
// weight (from lowerWeight; each item's from its distance to the box's
// median) exceeds halfWeight, or null. A pool computes the weights of long
// runs.
GridHistogramItem* SplitAtHalfWeight(GridHistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight,
                                     const FloatPixel& median, ThreadPool* pool = nullptr);
// Where the items of each box stand: box i's in buffers[where[i]]; without
// `where`, every box's in buffers[0].
struct BoxItems {
  const GridHistogramItem* buffers[2] = {nullptr, nullptr};
  const uint8_t* where = nullptr;
  const GridHistogramItem* Of(uint32_t box) const { return buffers[where ? where[box] : 0]; }
};
// Whether the summed box errors stay within `limit`; computes and caches
// missing box errors only as needed.
bool BoxErrorBelowTarget(MedianCutBox* boxes, uint32_t boxCount, double limit, const BoxItems& items);
// A pool sums the boxes at once, each in its items' order.
ColormapPtr ColormapFromBoxes(const MedianCutBox* boxes, uint32_t count, const BoxItems& items,
                              ThreadPool* pool = nullptr);
void AdjustHistogramWeights(GridHistogram& histogram, const MedianCutBox* boxes, uint32_t boxCount, const Colormap& map,
                            ThreadPool* pool = nullptr);

}  // namespace gifapi
