#include "common/ahead_window.h"

#include <algorithm>

namespace gifapi {

namespace {

constexpr size_t kSpare = 2;  // items beyond one per thread, so that no thread waits for the next

}  // namespace

size_t AheadWindowSize(const ThreadPool* pool, int64_t itemBytes) {
  if (!pool || pool->Threads() <= 1) return 1;
  const size_t most = static_cast<size_t>(pool->Threads()) + kSpare;
  const int64_t fit = kAheadBudgetBytes / std::max<int64_t>(itemBytes, 1);
  return std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(fit, 1)), 1, most);
}

}  // namespace gifapi
