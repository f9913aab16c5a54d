#pragma once
// The worker threads a host's conversions share: made on the first
// conversion that asks for threads and kept for the next ones that ask for
// as many, so that a host converting many short inputs does not start and
// join a pool for each.

#include <cstdint>
#include <memory>

#include "common/thread_pool.h"

namespace gifapi {

class ConversionPool {
 public:
  // The pool of `threads` threads (the calling one counted); none for 1 or
  // fewer, so that by default no thread is made. A pool of another count is
  // joined first.
  ThreadPool* For(int32_t threads);

 private:
  std::unique_ptr<ThreadPool> pool_;
  int32_t asked_ = 0;  // the count pool_ was made for
};

}  // namespace gifapi
