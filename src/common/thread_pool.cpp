#include "common/thread_pool.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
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
  try {
    for (int32_t i = 0; i < workers; ++i) {
      Worker& w = workers_.emplace_back();
      try {
        w.thread = std::thread([this, &w] { Work(w); });
      } catch (const std::system_error&) {
        // No memory for another thread's stack: the work is shared by those
        // that started, with the same results.
        workers_.pop_back();
        break;
      }
    }
  } catch (...) {
    Stop();  // joins the threads that did start
    throw;
  }
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (Worker* w : idle_) {
      w->woken = true;
      w->wake.notify_one();
    }
    idle_.clear();
  }
  for (Worker& w : workers_) {
    if (w.thread.joinable()) w.thread.join();
  }
}

void ThreadPool::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(task));
  if (!idle_.empty()) {
    Worker* w = idle_.back();
    idle_.pop_back();
    w->woken = true;
    w->wake.notify_one();
  }
}

void ThreadPool::Work(Worker& self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();  // group tasks catch their own exceptions
      task = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) return;
    self.woken = false;
    idle_.push_back(&self);
    self.wake.wait(lock, [&self] { return self.woken; });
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
