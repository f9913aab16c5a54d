// The median cut's quickselect by sort key: median and half-weight split
// without full sorts.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "common/aligned_buffer.h"
#include "common/thread_pool.h"
#include "quant/median_cut.h"
#include "quant/median_cut_kernels.h"
#include "quant/quant_dispatch.h"

namespace gifapi {

namespace {

inline float Channel(const FloatPixel& p, int c) {
  switch (c) {
    case 0:
      return p.a;
    case 1:
      return p.r;
    case 2:
      return p.g;
    default:
      return p.b;
  }
}

// Grid items' colour weights for a range of a long run are made on the pool
// (each depends on its own item only); they are then added in item order.
constexpr uint32_t kWeightRange = 32768;
constexpr uint32_t kParallelWeights = 2 * kWeightRange;

void ColorWeightsOnPool(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                        const FloatPixel& median, float* weights, ThreadPool* pool) {
  ParallelFor(pool, (count + kWeightRange - 1) / kWeightRange, [&](size_t r) {
    const auto begin = static_cast<uint32_t>(r) * kWeightRange;
    const uint32_t end = std::min(count, begin + kWeightRange);
    for (uint32_t first = begin; first < end; first += kColorWeightChunk) {
      kernels.colorWeights(items + first, std::min(kColorWeightChunk, end - first), median, weights + first);
    }
  });
}

// AddColorWeightsBelow with the weights made on the pool first, a block at
// a time so that long runs take little memory.
bool AddColorWeightsBelow(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                          const FloatPixel& median, double& running, double limit, ThreadPool* pool) {
  if (!pool || count < kParallelWeights) return AddColorWeightsBelow(kernels, items, count, median, running, limit);
  constexpr uint32_t kBlock = 16 * kWeightRange;
  const AlignedArray<float> weights = AllocateAligned<float>(std::min(count, kBlock));
  for (uint32_t first = 0; first < count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first);
    ColorWeightsOnPool(kernels, items + first, n, median, weights.get(), pool);
    for (uint32_t i = 0; i < n; ++i) {
      running += weights[i];
      if (!(running < limit)) return false;
    }
  }
  return true;
}

double SumOfColorWeights(const MedianCutKernels& kernels, const GridHistogramItem* items, uint32_t count,
                         const FloatPixel& median, ThreadPool* pool) {
  double sum = 0;
  AddColorWeightsBelow(kernels, items, count, median, sum, std::numeric_limits<double>::infinity(), pool);
  return sum;
}

}  // namespace

double PrepareSort(const MedianCutBox& box, GridHistogramItem* items, ThreadPool* pool, FloatPixel* medianOut,
                   const GridHistogramItem* source) {
  // Channels by decreasing variance; equal variances keep the order r, g, b, a.
  int order[4] = {1, 2, 3, 0};
  std::stable_sort(order, order + 4, [&](int x, int y) { return Channel(box.variance, x) > Channel(box.variance, y); });

  GridHistogramItem* run = items + box.startIndex;
  const GridHistogramItem* in = source ? source + box.startIndex : run;
  const uint32_t count = box.itemCount;
  auto keys = [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
      GridHistogramItem item = in[i];
      const FloatPixel p = ColorOf(item);
      const float c[4] = {p.a, p.r, p.g, p.b};
      const double c0 = c[order[0]], c1 = c[order[1]], c2 = c[order[2]], c3 = c[order[3]];
      // The second term is deliberately not masked: above 65535 it spills
      // into the first term's bits.
      item.sortValue =
          (static_cast<uint32_t>(c0 * 65535) << 16) | static_cast<uint32_t>(((c1 * 0.5 + c2) + c3 * 0.25) * 65535);
      run[i] = item;
    }
  };
  // Each key depends on its own colour only: ranges of a large box go to
  // the pool.
  constexpr uint32_t kKeyRange = 32768;
  if (pool && count >= 2 * kKeyRange) {
    ParallelFor(pool, (count + kKeyRange - 1) / kKeyRange, [&](size_t r) {
      const auto begin = static_cast<uint32_t>(r) * kKeyRange;
      keys(begin, std::min(count, begin + kKeyRange));
    });
  } else {
    keys(0, count);
  }

  const uint32_t m = (count - 1) / 2;
  PartialSortRange(run, count, m, count % 2 ? 1 : 2, pool);
  const FloatPixel median = count % 2 ? ColorOf(run[m]) : AveragePixels(run + m, 2, 1.0f);
  if (medianOut) *medianOut = median;

  const double sum = SumOfColorWeights(*ActiveQuantKernels().medianCut, run, count, median, pool);
  return sum * 0.5;
}

namespace {

void MovePivotToFront(GridHistogramItem* base, uint32_t len) {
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
uint32_t FinishPartition(GridHistogramItem* base, uint32_t pivot, uint32_t l, uint32_t r) {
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

uint32_t PartitionBySortValueScalar(GridHistogramItem* base, uint32_t len) {
  MovePivotToFront(base, len);
  return FinishPartition(base, base[0].sortValue, 1, len);
}

// The plain loop swaps the k-th item from the left whose key is below the
// pivot with the k-th item from the right whose key is above it, for as long
// as the first lies left of the second. Here the misplaced items of a block
// from each end are listed without branches and swapped in the same pairs;
// once the unscanned middle is shorter than a block, the plain loop resumes
// from the state after the last swap.
uint32_t PartitionBySortValue(GridHistogramItem* base, uint32_t len) {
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

uint32_t PartitionBySortValueOnPool(GridHistogramItem* base, uint32_t len, ThreadPool* pool) {
  MovePivotToFront(base, len);
  const uint32_t pivot = base[0].sortValue;
  constexpr uint32_t kRange = 16384;
  const size_t ranges = len > 1 ? (len - 2) / kRange + 1 : 0;  // of positions 1 .. len - 1
  const auto begin = [](size_t r) { return 1 + static_cast<uint32_t>(r) * kRange; };
  const auto end = [len, &begin](size_t r) { return std::min(len, begin(r) + kRange); };
  // Keys below the pivot before each range, keys above it from each range on.
  std::vector<uint32_t> belowBefore(ranges + 1), aboveFrom(ranges + 1);
  ParallelFor(pool, ranges, [&](size_t r) {
    uint32_t below = 0, above = 0;
    for (uint32_t i = begin(r); i < end(r); ++i) {
      below += base[i].sortValue < pivot;
      above += base[i].sortValue > pivot;
    }
    belowBefore[r + 1] = below;
    aboveFrom[r] = above;
  });
  for (size_t r = 0; r < ranges; ++r) belowBefore[r + 1] += belowBefore[r];
  for (size_t r = ranges; r-- > 0;) aboveFrom[r] += aboveFrom[r + 1];
  // The plain loop swaps the k-th misplaced item from the left with the k-th
  // from the right while the first lies left of the second: `swaps` is the
  // most, over every position p, of the misplaced items on the left of p
  // that can pair with misplaced items at or right of p. The left count
  // grows with p and the right count shrinks, so the most is found in the
  // range where they cross.
  size_t cross = 0;
  while (cross < ranges && belowBefore[cross + 1] <= aboveFrom[cross + 1]) ++cross;
  uint32_t below = belowBefore[cross], above = aboveFrom[cross];
  uint32_t swaps = std::min(below, above);
  if (cross < ranges) {
    for (uint32_t i = begin(cross); i < end(cross); ++i) {
      below += base[i].sortValue < pivot;
      above -= base[i].sortValue > pivot;
      swaps = std::max(swaps, std::min(below, above));
    }
  }
  // The swapped pairs' positions, and the first unswapped left one's (len
  // when there is none).
  std::vector<uint32_t> left(size_t{swaps} + 1, len), right(swaps);
  ParallelFor(pool, ranges, [&](size_t r) {
    uint32_t k = belowBefore[r];
    for (uint32_t i = begin(r); i < end(r) && k <= swaps; ++i) {
      if (base[i].sortValue < pivot) left[k++] = i;
    }
    k = aboveFrom[r + 1];
    for (uint32_t i = end(r); i-- > begin(r) && k < swaps;) {
      if (base[i].sortValue > pivot) right[k++] = i;
    }
  });
  ParallelFor(pool, (size_t{swaps} + kRange - 1) / kRange, [&](size_t c) {
    const size_t first = c * kRange;
    for (size_t k = first; k < std::min<size_t>(swaps, first + kRange); ++k) std::swap(base[left[k]], base[right[k]]);
  });
  // The plain loop stops where its two scans meet.
  const uint32_t l = std::min(left[swaps], swaps ? right[swaps - 1] : len) - 1;
  std::swap(base[0], base[l]);
  return l;
}

namespace {

// Partitions this long share out their scans.
constexpr uint32_t kParallelPartition = 65536;

uint32_t Partition(GridHistogramItem* base, uint32_t len, ThreadPool* pool) {
  if (pool && len >= kParallelPartition) return PartitionBySortValueOnPool(base, len, pool);
  return PartitionBySortValue(base, len);
}

}  // namespace

// Keys shared by many items put the pivot at the end of every run, so the
// descent into left parts can be as deep as the run is long; it is kept on the
// heap. Only a right part still to be sorted needs remembering: its pivot lies
// inside the window, so fewer than sortLen are pending at once.
void PartialSortRange(GridHistogramItem* base, uint32_t len, int64_t sortStart, uint32_t sortLen, ThreadPool* pool) {
  struct Pending {
    GridHistogramItem* base;
    uint32_t len;
    int64_t sortStart;
  };
  std::vector<Pending> pending;
  for (;;) {
    const uint32_t l = Partition(base, len, pool);
    const uint32_t r = l + 1;
    const int64_t sortEnd = sortStart + sortLen;
    const bool right = len > r && int64_t{r} < sortEnd && int64_t{len} > sortStart;
    if (sortEnd != 0 && int64_t{l} >= sortStart && l > 0) {
      if (right) pending.push_back({base + r, len - r, sortStart - r});
      len = l;
    } else if (right) {
      base += r;
      len -= r;
      sortStart -= r;
    } else if (pending.empty()) {
      return;
    } else {
      base = pending.back().base;
      len = pending.back().len;
      sortStart = pending.back().sortStart;
      pending.pop_back();
    }
  }
}

namespace {

// The items' colour weights, made from the box's median: one item's, or a
// run's as AddColorWeightsBelow adds them.
struct GridColorWeights {
  const FloatPixel& median;
  const MedianCutKernels& kernels;
  ThreadPool* pool;
  float Of(const GridHistogramItem& item) const { return ColorWeight(median, ColorOf(item), item.adjustedWeight); }
  bool AddBelow(const GridHistogramItem* run, uint32_t count, double& running, double limit) const {
    return AddColorWeightsBelow(kernels, run, count, median, running, limit, pool);
  }
};

// Items are visited in position order: a run's left part, its pivot, then its
// right part. Each level that descended into its left part is remembered by
// its pivot's position, which is also where the run below it ends.
GridHistogramItem* SplitBy(GridHistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight,
                           const GridColorWeights& weights) {
  std::vector<uint32_t> pivots;
  uint32_t start = 0, end = len;
  for (;;) {
    GridHistogramItem* run = base + start;
    const uint32_t l = Partition(run, end - start, weights.pool);
    double running = lowerWeight;
    if (weights.AddBelow(run, l + 1, running, halfWeight)) {
      lowerWeight = running;
    } else if (l > 0) {
      pivots.push_back(start + l);
      end = start + l;
      continue;
    } else {
      lowerWeight += weights.Of(run[0]);
      if (lowerWeight > halfWeight) return run;
    }
    start += l + 1;
    // A finished run returns to the level above, whose pivot comes next.
    while (start == end) {
      if (pivots.empty()) return nullptr;
      lowerWeight += weights.Of(base[end]);
      if (lowerWeight > halfWeight) return base + end;
      pivots.pop_back();
      start = end + 1;
      end = pivots.empty() ? len : pivots.back();
    }
  }
}

}  // namespace

GridHistogramItem* SplitAtHalfWeight(GridHistogramItem* base, uint32_t len, double& lowerWeight, double halfWeight,
                                     const FloatPixel& median, ThreadPool* pool) {
  return SplitBy(base, len, lowerWeight, halfWeight, GridColorWeights{median, *ActiveQuantKernels().medianCut, pool});
}

}  // namespace gifapi
