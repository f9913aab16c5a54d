#include "quant/median_cut.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "common/thread_pool.h"

namespace gifapi {

namespace {

// Boxes of this many colours split on the calling thread share out their
// element-wise passes.
constexpr uint32_t kParallelItems = 65536;
// Splits made ahead need a second buffer of the items: lists longer than this
// (64 MiB of items) are cut in the serial order, large boxes sharing out
// their element-wise passes, so that memory stays bounded. Long videos and
// photo sets hold one to three million colours; their reading and writing
// stages need more memory than the palette step with the second buffer.
constexpr uint32_t kMostItemsAhead = uint32_t{1} << 22;

double SumAdjustedWeight(const GridHistogramItem* items, uint32_t count) {
  double sum = 0;
  for (uint32_t i = 0; i < count; ++i) sum += items[i].adjustedWeight;
  return sum;
}

void FinishBox(MedianCutBox& box, const GridHistogramItem* items, float minOpaque) {
  box.color = AveragePixels(items + box.startIndex, box.itemCount, minOpaque);
  box.totalError = -1;
  box.variance = BoxVariance(box, items);
}

struct BoxHalves {
  MedianCutBox lower, upper;
};

// The halves of `box`, its items arranged as the split leaves them (read
// from `source` if given, the same positions in another buffer). A pool
// shares out the element-wise passes; the sums keep their order.
BoxHalves SplitBox(const MedianCutBox& box, GridHistogramItem* items, float minOpaque, ThreadPool* pool,
                   const GridHistogramItem* source = nullptr) {
  FloatPixel median;
  const double halfWeight = PrepareSort(box, items, pool, &median, source);

  GridHistogramItem* run = items + box.startIndex;
  double lowerWeight = 0;
  const GridHistogramItem* p = SplitAtHalfWeight(run, box.itemCount, lowerWeight, halfWeight, median, pool);
  uint32_t breakAt = box.itemCount - 1;
  if (p) breakAt = std::min<uint32_t>(breakAt, static_cast<uint32_t>(p - run) + 1);

  BoxHalves halves{box, {}};
  MedianCutBox& lower = halves.lower;
  MedianCutBox& upper = halves.upper;
  upper.startIndex = box.startIndex + breakAt;
  upper.itemCount = box.itemCount - breakAt;
  lower.itemCount = breakAt;
  // The lower half's weight and the two halves' statistics are independent
  // sums: each runs on its own, in order.
  auto sum = [&](size_t i) {
    if (i == 0) {
      lower.weightSum = SumAdjustedWeight(run, breakAt);
    } else {
      FinishBox(i == 1 ? lower : upper, items, minOpaque);
    }
  };
  ParallelFor(box.itemCount >= kParallelItems ? pool : nullptr, 3, sum);
  upper.weightSum = box.weightSum - lower.weightSum;
  return halves;
}

// The splits of the open boxes, made ahead on the pool while the calling
// thread takes them in the serial order. A box's split depends only on its
// own items and statistics, so every open box may be split at once. A split
// writes the box's items into the other of two buffers, so that the box's
// own order stays readable (its error is summed over it) and a split that is
// never taken leaves nothing behind. A split the calling thread needs before
// the pool has started it is made by the calling thread.
class SplitsAhead {
 public:
  SplitsAhead(GridHistogramItem* items, uint32_t size, uint32_t maxColors, float minOpaque, ThreadPool* pool)
      : scratch_(AllocateItems(size)),
        buffers_{items, scratch_.get()},
        slots_(std::make_unique<Slot[]>(maxColors)),
        where_(std::make_unique<uint8_t[]>(maxColors)),
        minOpaque_(minOpaque),
        pool_(pool),
        group_(pool) {}

  // Where the boxes' items stand.
  BoxItems Items() const { return {{buffers_[0], buffers_[1]}, where_.get()}; }

  // Box i is new (or was just remade): its split is queued.
  void Made(uint32_t i, const MedianCutBox& box) {
    if (box.itemCount < 2) return;  // never split
    Slot& slot = slots_[i];
    slot.box = box;
    slot.from = where_[i];
    // A task of the slot's earlier box that has not started yet may take
    // this one: the box is published with the state.
    slot.state.store(kQueued, std::memory_order_release);
    group_.Run([this, &slot] {
      int queued = kQueued;
      if (!slot.state.compare_exchange_strong(queued, kClaimed, std::memory_order_acquire)) return;
      Split(slot, nullptr);
      slot.state.store(kDone, std::memory_order_release);
    });
  }

  // The halves of box i, which become boxes i and `upper`.
  BoxHalves Take(uint32_t i, uint32_t upper) {
    Slot& slot = slots_[i];
    int queued = kQueued;
    if (slot.state.compare_exchange_strong(queued, kClaimed, std::memory_order_acquire)) {
      // Only the first box asks the pool for help: later the pool is full of
      // splits made ahead, and on a busy machine the help of threads that
      // wait for a processor costs more than it saves.
      Split(slot, upper == 1 ? pool_ : nullptr);
    } else {
      group_.WaitUntil([&slot] { return slot.state.load(std::memory_order_acquire) == kDone; });
    }
    where_[i] = where_[upper] = static_cast<uint8_t>(1 - slot.from);
    return slot.halves;
  }

  // Stops the splits still to come and gathers every box's items into the
  // histogram's own buffer.
  void Finish(const MedianCutBox* boxes, uint32_t count) {
    group_.Cancel();
    group_.Wait();
    ParallelFor(pool_, count, [&](size_t i) {
      if (where_[i] == 0) return;
      const GridHistogramItem* from = scratch_.get() + boxes[i].startIndex;
      std::copy(from, from + boxes[i].itemCount, buffers_[0] + boxes[i].startIndex);
    });
  }

 private:
  enum : int { kQueued, kClaimed, kDone };
  struct Slot {
    MedianCutBox box;
    BoxHalves halves;
    uint8_t from = 0;  // the buffer the box's items are read from
    std::atomic<int> state{kDone};
  };

  // The items are moved to the other buffer as their keys are made.
  void Split(Slot& slot, ThreadPool* pool) {
    slot.halves = SplitBox(slot.box, buffers_[1 - slot.from], minOpaque_, pool, buffers_[slot.from]);
  }

  GridHistogramItems scratch_;
  GridHistogramItem* const buffers_[2];
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<uint8_t[]> where_;  // which of buffers_ holds each box's items
  const float minOpaque_;
  ThreadPool* const pool_;
  TaskGroup group_;  // last: its end waits for the tasks that use the rest
};

// The serial order's box to split next and its halves, taken from `split`.
template <typename Split>
uint32_t CutBoxes(const GridHistogram& histogram, MedianCutBox* boxes, uint32_t maxColors, double targetError,
                  ColormapPtr& subset, Split split, const BoxItems& items) {
  const uint32_t subsetSize = SubsetSize(maxColors);
  uint32_t boxCount = 1;
  while (boxCount < maxColors) {
    if (boxCount == subsetSize) subset = ColormapFromBoxes(boxes, boxCount, items);
    const int32_t bi = BestSplittableBox(boxes, boxCount);
    if (bi < 0) break;
    const BoxHalves halves = split(static_cast<uint32_t>(bi), boxCount, boxes[bi]);
    boxes[bi] = halves.lower;
    boxes[boxCount] = halves.upper;
    ++boxCount;
    if (BoxErrorBelowTarget(boxes, boxCount, histogram.totalPerceptualWeight * targetError, items)) break;
  }
  return boxCount;
}

}  // namespace

ColormapPtr MedianCut(GridHistogram& histogram, uint32_t maxColors, double targetError, float minOpaque,
                      ThreadPool* pool) {
  GridHistogramItem* items = histogram.items.get();
  auto boxes = std::make_unique<MedianCutBox[]>(maxColors);
  MedianCutBox& first = boxes[0];
  first.startIndex = 0;
  first.itemCount = histogram.size;
  // The weight sum and the box's statistics are independent sums.
  ParallelFor(first.itemCount >= kParallelItems ? pool : nullptr, 2, [&](size_t i) {
    if (i == 0) {
      first.weightSum = SumAdjustedWeight(items, first.itemCount);
    } else {
      FinishBox(first, items, minOpaque);
    }
  });

  ColormapPtr subset;
  uint32_t boxCount;
  if (pool && pool->Threads() > 1 && maxColors > 1 && histogram.size <= kMostItemsAhead) {
    SplitsAhead ahead(items, histogram.size, maxColors, minOpaque, pool);
    ahead.Made(0, boxes[0]);
    boxCount = CutBoxes(
        histogram, boxes.get(), maxColors, targetError, subset,
        [&](uint32_t i, uint32_t upper, const MedianCutBox&) {
          const BoxHalves halves = ahead.Take(i, upper);
          ahead.Made(i, halves.lower);
          ahead.Made(upper, halves.upper);
          return halves;
        },
        ahead.Items());
    ahead.Finish(boxes.get(), boxCount);
  } else {
    boxCount = CutBoxes(
        histogram, boxes.get(), maxColors, targetError, subset,
        [&](uint32_t, uint32_t, const MedianCutBox& box) { return SplitBox(box, items, minOpaque, pool); },
        BoxItems{{items, nullptr}});
  }

  ColormapPtr map = ColormapFromBoxes(boxes.get(), boxCount, BoxItems{{items, nullptr}}, pool);
  map->subset = std::move(subset);
  AdjustHistogramWeights(histogram, boxes.get(), boxCount, *map, pool);
  return map;
}

}  // namespace gifapi
