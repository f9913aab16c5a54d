#pragma once
// A colour-weight table filled on a pool: each part of the table is summed by
// one task at a time, taking its frames in the order they were added, while
// other parts go on beside it. Every cell thus gets its additions in frame
// order, as on one thread.

#include <array>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "common/thread_pool.h"
#include "quant/color_weight_table.h"

namespace gifapi {

class ColorWeightTableAdder {
 public:
  // The frames waiting or being summed hold at most `budgetBytes` of
  // weights, or are one frame: Add waits for room. Without a pool (or with
  // one thread) each frame is summed as it is added.
  ColorWeightTableAdder(ColorWeightTable& table, ThreadPool* pool, size_t budgetBytes);
  ~ColorWeightTableAdder();  // waits for the tasks under way
  ColorWeightTableAdder(const ColorWeightTableAdder&) = delete;
  ColorWeightTableAdder& operator=(const ColorWeightTableAdder&) = delete;

  // The frame's additions come after those of every frame added before.
  void Add(std::shared_ptr<const PartedWeights> weights);
  // Returns once every frame added is in the table.
  void Finish();

 private:
  struct Frame {
    std::shared_ptr<const PartedWeights> weights;
    size_t partsLeft = 0;
    size_t bytes = 0;
  };
  // Sums waiting parts, each part's frames in order, until none waits
  // that no other task is summing.
  void SumParts();
  // Tasks summing at once: the parts need no more to keep up with the
  // frames, and fewer threads keep fewer allocator arenas busy.
  static constexpr size_t kMaxTasks = 2;

  ColorWeightTable& table_;
  const size_t budgetBytes_;
  std::mutex mutex_;
  std::condition_variable summed_;
  size_t bytesInFlight_ = 0;
  std::array<std::deque<std::shared_ptr<Frame>>, PartedWeights::kParts> waiting_;
  std::array<bool, PartedWeights::kParts> summing_{};  // a task sums the part's oldest frame
  size_t tasks_ = 0;
  size_t nextPart_ = 0;
  TaskGroup group_;  // last: destroyed first, so no task outlives what it uses
};

}  // namespace gifapi
