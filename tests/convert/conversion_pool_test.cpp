// The pool a host's conversions share, and the window every stage's work
// ahead goes through.
#include "convert/conversion_pool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "common/ahead_window.h"

namespace gifapi {
namespace {

TEST(ConversionPool, MadeOnFirstAskAndKeptForTheSameCount) {
  ConversionPool pools;
  EXPECT_EQ(pools.For(0), nullptr);
  EXPECT_EQ(pools.For(1), nullptr);
  ThreadPool* three = pools.For(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->Threads(), 3);
  EXPECT_EQ(pools.For(3), three);
  EXPECT_EQ(pools.For(5)->Threads(), 5);
  EXPECT_EQ(pools.For(kMaxThreads + 9)->Threads(), kMaxThreads);
}

TEST(AheadWindowSize, OneWithoutAPoolElseWhatTheBudgetHolds) {
  ThreadPool pool(4);
  EXPECT_EQ(AheadWindowSize(nullptr, 1), 1u);
  EXPECT_EQ(AheadWindowSize(&pool, 1), 6u);  // two beyond one per thread
  EXPECT_EQ(AheadWindowSize(&pool, kAheadBudgetBytes / 3), 3u);
  EXPECT_EQ(AheadWindowSize(&pool, kAheadBudgetBytes * 2), 1u);
}

// Items come out in the order they went in, whether made at once or on
// workers, and a failure in the making reaches the taker.
TEST(ConcurrentAheadQueue, TakesInOrderWithAndWithoutAPool) {
  ThreadPool pool(4);
  for (ThreadPool* workers : {static_cast<ThreadPool*>(nullptr), &pool}) {
    AheadQueue<std::vector<int>> queue(workers);
    std::vector<int> taken;
    for (int i = 0; i < 40; ++i) {
      if (i % 3 == 0) {
        queue.PushMade({i});
      } else {
        queue.Push([i] { return std::vector<int>(static_cast<size_t>(1000 + i), i); });
      }
      while (queue.Size() > 5) taken.push_back(queue.Pop().front());
    }
    while (queue.Size() > 0) taken.push_back(queue.Pop().front());
    std::vector<int> expected(40);
    for (int i = 0; i < 40; ++i) expected[static_cast<size_t>(i)] = i;
    EXPECT_EQ(taken, expected);

    AheadQueue<int> failing(workers);
    if (workers) {
      failing.Push([]() -> int { throw std::runtime_error("no"); });
      EXPECT_THROW(failing.Pop(), std::runtime_error);
    } else {
      EXPECT_THROW(failing.Push([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    }
  }
}

}  // namespace
}  // namespace gifapi
