// The pool's tasks, groups and loops: every slot filled, failures passed on,
// and a waiter never held up by work that is not its own.
#include "common/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace gifapi {
namespace {

TEST(ThreadPoolTest, ParallelForFillsEverySlotAndPassesOnAFailure) {
  ThreadPool pool(4);
  std::vector<int> slots(1000, -1);
  ParallelFor(&pool, slots.size(), [&](size_t i) { slots[i] = static_cast<int>(i) * 3; });
  for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i], static_cast<int>(i) * 3);
  EXPECT_THROW(ParallelFor(&pool, 100,
                           [](size_t i) {
                             if (i == 57) throw std::runtime_error("item 57");
                           }),
               std::runtime_error);
}

// Holds every worker of a pool until released (or a minute has passed, so a
// waiter that wrongly waits for them fails instead of hanging).
class BusyWorkers {
 public:
  explicit BusyWorkers(ThreadPool& pool) : workers_(pool.Threads() - 1) {
    for (int i = 0; i < workers_; ++i) {
      pool.Post([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        ++holding_;
        changed_.notify_all();
        releasedInTime_ &= changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
        --holding_;
        changed_.notify_all();
      });
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return holding_ == workers_; });
  }
  // Whether every worker was still held when released.
  bool Release() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return holding_ == 0; });
    return releasedInTime_;
  }

 private:
  const int workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int holding_ = 0;
  bool released_ = false;
  bool releasedInTime_ = true;
};

// A group's waiter starts its own unstarted tasks, in order, while the
// workers are busy with older work; loops and groups nested in a worker's
// task finish the same way.
TEST(ConcurrentTaskGroup, WaiterRunsItsOwnTasksInsteadOfQueuingBehindOthers) {
  ThreadPool pool(3);
  BusyWorkers busy(pool);
  std::vector<int> order;
  {
    TaskGroup group(&pool);
    for (int i = 0; i < 5; ++i) group.Run([&order, i] { order.push_back(i); });
    group.Wait();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  std::vector<int> slots(64, 0);
  ParallelFor(&pool, slots.size(), [&](size_t i) { slots[i] = static_cast<int>(i); });
  for (size_t i = 0; i < slots.size(); ++i) ASSERT_EQ(slots[i], static_cast<int>(i));
  EXPECT_TRUE(busy.Release());

  // Every worker inside a loop of its own at once.
  std::atomic<int> sum{0};
  ParallelFor(&pool, 3, [&](size_t) { ParallelFor(&pool, 100, [&](size_t i) { sum += static_cast<int>(i); }); });
  EXPECT_EQ(sum.load(), 3 * 4950);
}

// Urgent tasks start before the ones queued earlier; the others in turn.
TEST(ConcurrentTaskGroup, UrgentTasksStartFirst) {
  ThreadPool pool(2);
  std::mutex mutex;
  std::vector<int> order;
  auto note = [&](int i) {
    return [&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
    };
  };
  {
    BusyWorkers busy(pool);
    pool.Post(note(1));
    pool.Post(note(2));
    pool.PostFirst(note(0));
    EXPECT_TRUE(busy.Release());
  }
  TaskGroup wait(&pool);
  wait.Run([] {});
  wait.WaitUntil([] { return false; });  // returns once nothing of the group is left
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Cancelled tasks never start, running ones are waited for, and a task's
// failure reaches the waiter.
TEST(ConcurrentTaskGroup, CancelSkipsWhatHasNotStartedAndFailuresReachTheWaiter) {
  ThreadPool pool(2);
  std::atomic<int> ran{0};
  {
    BusyWorkers busy(pool);
    TaskGroup group(&pool);
    for (int i = 0; i < 4; ++i) group.Run([&] { ++ran; });
    group.Cancel();
    group.Wait();
    EXPECT_TRUE(busy.Release());
  }
  EXPECT_EQ(ran.load(), 0);
  TaskGroup failing(&pool);
  failing.Run([] { throw std::runtime_error("no"); });
  EXPECT_THROW(failing.Wait(), std::runtime_error);
}

}  // namespace
}  // namespace gifapi
