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
ColormapPtr MedianCut(Histogram& histogram, uint32_t maxColors, double targetError, float minOpaque,
                      ThreadPool* pool = nullptr);

// ceil(maxColors ^ 0.7): 49 for 255.
uint32_t SubsetSize(uint32_t maxColors);

FloatPixel AveragePixels(const HistogramItem* items, uint32_t count, float minOpaque);
// Weighted per-channel variance of the box's items around box.color.
FloatPixel BoxVariance(const MedianCutBox& box, const HistogramItem* items);
// Index of the box to split next, or -1 when none can be.
int32_t BestSplittableBox(const MedianCutBox* boxes, uint32_t boxCount);
// Fills sortValue and colorWeight of the box's items, moves its median to the
// middle and returns half of the summed colorWeight.
double PrepareSort(const MedianCutBox& box, HistogramItem* items, ThreadPool* pool = nullptr);
// Quickselect step by decreasing sortValue; returns the pivot's position.
uint32_t PartitionBySortValue(HistogramItem* base, uint32_t len);
// Its plain form, kept as the reference: the same arrangement of items.
uint32_t PartitionBySortValueScalar(HistogramItem* base, uint32_t len);
// Puts into positions sortStart .. sortStart + sortLen - 1 what a full sort by
// decreasing sortValue would.
void PartialSortRange(HistogramItem* base, uint32_t len, int64_t sortStart, uint32_t sortLen);
// The first item, in decreasing-key order, at which the running colorWeight
// (from lowerWeight) exceeds halfWeight, or null.
HistogramItem* SplitAtHalfWeight(HistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight);
// Whether the summed box errors stay within totalPerceptualWeight *
// targetError; computes and caches missing box errors only as needed.
bool BoxErrorBelowTarget(MedianCutBox* boxes, uint32_t boxCount, double targetError, const Histogram& histogram);
ColormapPtr ColormapFromBoxes(const MedianCutBox* boxes, uint32_t count, const HistogramItem* items);
void AdjustHistogramWeights(Histogram& histogram, const MedianCutBox* boxes, uint32_t boxCount, const Colormap& map);

}  // namespace gifapi
