#include "convert/conversion_pool.h"

#include <algorithm>

namespace gifapi {

ThreadPool* ConversionPool::For(int32_t threads) {
  if (threads <= 1) return nullptr;
  threads = std::min(threads, kMaxThreads);
  if (!pool_ || asked_ != threads) {
    pool_.reset();  // its threads are joined before the next ones start
    pool_ = std::make_unique<ThreadPool>(threads);
    // It may have fewer, when memory for more ran out.
    asked_ = threads;
  }
  return pool_.get();
}

}  // namespace gifapi
