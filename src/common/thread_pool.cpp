#include "common/thread_pool.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace gifapi {

int32_t ThreadsFromEnvironment() {
  const char* text = std::getenv("GIFAPI_THREADS");
  if (!text || !*text) return 1;
  int32_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value <= 1) return 1;
  return value > kMaxThreads ? kMaxThreads : value;
}

ThreadPool::ThreadPool(int32_t threads) {
  const int32_t workers = threads > kMaxThreads ? kMaxThreads - 1 : threads - 1;
  workers_.reserve(workers > 0 ? static_cast<size_t>(workers) : 0);
  try {
    for (int32_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // Threads that did start are joined before the failure goes on.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    throw;
  }
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ThreadPool::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();  // group tasks catch their own exceptions
  }
}

TaskGroup::~TaskGroup() {
  std::unique_lock<std::mutex> lock(mutex_);
  cancelled_ = true;
  ended_.wait(lock, [this] { return running_ == 0; });
}

void TaskGroup::Run(std::function<void()> task) {
  if (!pool_ || pool_->Threads() <= 1) {
    if (!cancelled_) task();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  pool_->Post([this, task = std::move(task)] {
    bool skip;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      skip = cancelled_;
    }
    std::exception_ptr thrown;
    if (!skip) {
      try {
        task();
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    // Notified under the lock: once running_ reaches 0 the group may be
    // destroyed, and nothing of it is touched after the unlock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (thrown && !failure_) failure_ = thrown;
    --running_;
    ended_.notify_all();
  });
}

void TaskGroup::Wait() {
  WaitUntil([] { return false; });
}

void TaskGroup::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
}

void TaskGroup::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [&] { return failure_ || running_ == 0 || done(); });
  if (failure_) std::rethrow_exception(failure_);
}

void ParallelFor(ThreadPool* pool, size_t count, const std::function<void(size_t)>& body) {
  if (!pool || pool->Threads() <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
  };
  TaskGroup group(pool);
  const size_t helpers = std::min(static_cast<size_t>(pool->Threads() - 1), count - 1);
  for (size_t h = 0; h < helpers; ++h) group.Run(drain);
  try {
    drain();
  } catch (...) {
    next.store(count);  // the helpers stop at their next item
    group.Cancel();
    // The group's destructor waits for the helpers still running.
    throw;
  }
  group.Wait();
}

}  // namespace gifapi
