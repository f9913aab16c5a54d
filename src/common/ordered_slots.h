#pragma once
// Results of independent work items, each landing in its own slot, taken by
// the calling thread in whatever order it needs them.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/thread_pool.h"

namespace gifapi {

template <class T>
class OrderedSlots {
 public:
  // Without a pool every item is made at once when it is queued.
  OrderedSlots(ThreadPool* pool, size_t count)
      : values_(count), done_(std::make_unique<std::atomic<bool>[]>(count)), group_(pool) {}

  // Makes item i with `make` on the pool. Each item is queued at most once.
  void Queue(size_t i, std::function<T()> make) {
    group_.Run([this, i, make = std::move(make)] {
      values_[i] = make();
      done_[i].store(true, std::memory_order_release);
    });
  }
  // Fills item i at once, on the calling thread.
  void Set(size_t i, T value) {
    values_[i] = std::move(value);
    done_[i].store(true, std::memory_order_release);
  }
  bool Done(size_t i) const { return done_[i].load(std::memory_order_acquire); }
  // Waits for queued item i and hands it over; rethrows what its making threw.
  T Take(size_t i) {
    if (!Done(i)) group_.WaitUntil([&] { return Done(i); });
    return std::move(values_[i]);
  }

 private:
  std::vector<T> values_;
  std::unique_ptr<std::atomic<bool>[]> done_;
  TaskGroup group_;  // last: destroyed first, so no task outlives the slots
};

}  // namespace gifapi
