#include "convert/conversion_pool.h"

#include <algorithm>

namespace gifapi {

ThreadPool* ConversionPool::For(int32_t threads) {
  if (threads <= 1) return nullptr;
  threads = std::min(threads, kMaxThreads);
  if (!pool_ || pool_->Threads() != threads) {
    pool_.reset();  // its threads are joined before the next ones start
    pool_ = std::make_unique<ThreadPool>(threads);
  }
  return pool_.get();
}

}  // namespace gifapi
