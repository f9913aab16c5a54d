// The median cut's quickselect by sort key: median and half-weight split
// without full sorts.
#include <algorithm>
#include <utility>

#include "quant/median_cut.h"
#include "quant/median_cut_kernels.h"

namespace gifapi {

namespace {

inline float Channel(const FloatPixel& p, int c) {
  switch (c) {
    case 0: return p.a;
    case 1: return p.r;
    case 2: return p.g;
    default: return p.b;
  }
}

}  // namespace

double PrepareSort(const MedianCutBox& box, HistogramItem* items) {
  // Channels by decreasing variance; equal variances keep the order r, g, b, a.
  int order[4] = {1, 2, 3, 0};
  std::stable_sort(order, order + 4, [&](int x, int y) { return Channel(box.variance, x) > Channel(box.variance, y); });

  HistogramItem* run = items + box.startIndex;
  const uint32_t count = box.itemCount;
  for (uint32_t i = 0; i < count; ++i) {
    const FloatPixel& p = run[i].color;
    const float c[4] = {p.a, p.r, p.g, p.b};
    const double c0 = c[order[0]], c1 = c[order[1]], c2 = c[order[2]], c3 = c[order[3]];
    // The second term is deliberately not masked: above 65535 it spills into
    // the first term's bits.
    run[i].sortValue = (static_cast<uint32_t>(c0 * 65535) << 16) |
                       static_cast<uint32_t>(((c1 * 0.5 + c2) + c3 * 0.25) * 65535);
  }

  const uint32_t m = (count - 1) / 2;
  PartialSortRange(run, count, m, count % 2 ? 1 : 2);
  const FloatPixel median = count % 2 ? run[m].color : AveragePixels(run + m, 2, 1.0f);

  const double sum = ActiveMedianCutKernels().colorWeights(run, count, median);
  return sum * 0.5;
}

namespace {

void MovePivotToFront(HistogramItem* base, uint32_t len) {
  if (len < 8) return;
  uint32_t p = len / 2;
  if (len >= 32) {
    const uint32_t a = base[8].sortValue, b = base[len / 2].sortValue, c = base[len - 1].sortValue;
    if (a < b) {
      p = b < c ? len / 2 : (a < c ? len - 1 : 8);
    } else {
      p = b > c ? len / 2 : (a < c ? 8 : len - 1);
    }
  }
  std::swap(base[0], base[p]);
}

// The partition proper from the state (l, r): items before l hold keys >=
// pivot, items from r on keys <= pivot.
uint32_t FinishPartition(HistogramItem* base, uint32_t pivot, uint32_t l, uint32_t r) {
  while (l < r) {
    if (base[l].sortValue >= pivot) {
      ++l;
    } else {
      --r;
      while (l < r && base[r].sortValue <= pivot) --r;
      if (l != r) std::swap(base[l], base[r]);
    }
  }
  --l;
  std::swap(base[0], base[l]);
  return l;
}

constexpr uint32_t kBlock = 64;

}  // namespace

uint32_t PartitionBySortValueScalar(HistogramItem* base, uint32_t len) {
  MovePivotToFront(base, len);
  return FinishPartition(base, base[0].sortValue, 1, len);
}

// The plain loop swaps the k-th item from the left whose key is below the
// pivot with the k-th item from the right whose key is above it, for as long
// as the first lies left of the second. Here the misplaced items of a block
// from each end are listed without branches and swapped in the same pairs;
// once the unscanned middle is shorter than a block, the plain loop resumes
// from the state after the last swap.
uint32_t PartitionBySortValue(HistogramItem* base, uint32_t len) {
  MovePivotToFront(base, len);
  const uint32_t pivot = base[0].sortValue;
  uint32_t scanLeft = 1, scanRight = len;  // the unscanned middle
  uint32_t left[kBlock], right[kBlock];
  uint32_t leftCount = 0, leftNext = 0, rightCount = 0, rightNext = 0;
  uint32_t l = 1, r = len;
  for (;;) {
    if (leftNext == leftCount) {
      if (scanRight - scanLeft < kBlock) break;
      leftCount = leftNext = 0;
      for (uint32_t i = 0; i < kBlock; ++i) {
        left[leftCount] = scanLeft + i;
        leftCount += base[scanLeft + i].sortValue < pivot;
      }
      scanLeft += kBlock;
    }
    if (rightNext == rightCount) {
      if (scanRight - scanLeft < kBlock) break;
      rightCount = rightNext = 0;
      for (uint32_t i = 1; i <= kBlock; ++i) {
        right[rightCount] = scanRight - i;
        rightCount += base[scanRight - i].sortValue > pivot;
      }
      scanRight -= kBlock;
    }
    while (leftNext < leftCount && rightNext < rightCount) {
      l = left[leftNext++];
      r = right[rightNext++];
      std::swap(base[l], base[r]);
    }
  }
  return FinishPartition(base, pivot, l, r);
}

void PartialSortRange(HistogramItem* base, uint32_t len, int64_t sortStart, uint32_t sortLen) {
  for (;;) {
    const uint32_t l = PartitionBySortValue(base, len);
    const uint32_t r = l + 1;
    const int64_t sortEnd = sortStart + sortLen;
    if (sortEnd != 0 && int64_t{l} >= sortStart && l > 0) PartialSortRange(base, l, sortStart, sortLen);
    if (!(len > r && int64_t{r} < sortEnd && int64_t{len} > sortStart)) return;
    base += r;
    len -= r;
    sortStart -= r;
  }
}

namespace {

HistogramItem* SplitRun(HistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight, bool nested) {
  for (;;) {
    const uint32_t l = PartitionBySortValue(base, len);
    const uint32_t r = l + 1;
    double running = lowerWeight;
    bool below = true;
    for (uint32_t i = 0; i <= l; ++i) {
      running += base[i].colorWeight;
      if (!(running < halfWeight)) {
        below = false;
        break;
      }
    }
    if (below) {
      lowerWeight = running;
    } else if (l > 0) {
      if (HistogramItem* found = SplitRun(base, l, lowerWeight, halfWeight, true)) return found;
    } else {
      lowerWeight += base[0].colorWeight;
      if (lowerWeight > halfWeight) return base;
    }
    if (len > r) {
      base += r;
      len -= r;
      continue;
    }
    if (!nested) return nullptr;
    // The item just after this run is the calling level's pivot.
    lowerWeight += base[len].colorWeight;
    return lowerWeight > halfWeight ? base + len : nullptr;
  }
}

}  // namespace

HistogramItem* SplitAtHalfWeight(HistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight) {
  return SplitRun(base, len, lowerWeight, halfWeight, false);
}

}  // namespace gifapi
