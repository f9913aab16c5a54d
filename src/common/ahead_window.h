#pragma once
// Work made ahead of its turn: items started in order on a pool and taken in
// the same order by the calling thread, which alone does what must stay
// ordered (sums, file writes, callbacks). How far ahead the work may run is
// decided here for every stage, from one memory budget.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "common/thread_pool.h"

namespace gifapi {

// What the items in flight of one stage may hold at once: some 2 frames of
// a 1080p video being staged, 12 of its output frames being encoded.
inline constexpr int64_t kAheadBudgetBytes = int64_t{32} << 20;

// How many items of `itemBytes` each may be in flight: as many as the budget
// holds, at least 1 and at most two beyond one per thread. 1 without a pool,
// so that each item is made and taken before the next starts.
size_t AheadWindowSize(const ThreadPool* pool, int64_t itemBytes);

template <class T>
class AheadQueue {
 public:
  explicit AheadQueue(ThreadPool* pool) : group_(pool) {}

  // Starts making the next item on the pool; without one it is made now.
  void Push(std::function<T()> make) {
    Slot& slot = *slots_.emplace_back(std::make_unique<Slot>());
    group_.Run([&slot, make = std::move(make)] {
      slot.value = make();
      slot.done.store(true, std::memory_order_release);
    });
  }
  // The next item, made already on this thread.
  void PushMade(T value) {
    Slot& slot = *slots_.emplace_back(std::make_unique<Slot>());
    slot.value = std::move(value);
    slot.done.store(true, std::memory_order_release);
  }
  size_t Size() const { return slots_.size(); }
  bool FrontDone() const { return !slots_.empty() && slots_.front()->done.load(std::memory_order_acquire); }
  // Waits for the oldest item and hands it over; rethrows what its making
  // threw.
  T Pop() {
    Slot& slot = *slots_.front();
    if (!slot.done.load(std::memory_order_acquire)) {
      group_.WaitUntil([&slot] { return slot.done.load(std::memory_order_acquire); });
    }
    T value = std::move(slot.value);
    slots_.pop_front();
    return value;
  }

 private:
  struct Slot {
    T value;
    std::atomic<bool> done{false};
  };
  std::deque<std::unique_ptr<Slot>> slots_;  // a task writes only its own slot, which stays where it is
  TaskGroup group_;                          // last: destroyed first, so no task outlives its slot
};

}  // namespace gifapi
