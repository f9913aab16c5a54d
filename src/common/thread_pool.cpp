/*
 * Runs queued tasks on a set of workers, and lets a caller wait for its own share of them. One
 * mutex guards the pool's queue, idle list and stop flag; each TaskGroup has a second mutex in its
 * shared State. A group keeps its tasks itself and posts only small entries to the pool, so a
 * worker and a waiter both take work through State::RunOne. ParallelFor is built on such a group.
 */
#include "common/thread_pool.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace gifapi {

// The whole text must parse: "8x", "+8" or a number too large for 32 bits gives 1, while "1000"
// parses and is capped to 256.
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
      // A deque keeps its other elements in place when one is added or removed at the end, so the
      // reference each thread holds to its Worker stays valid.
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
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread would end the process.
    Stop();  // joins the threads that did start
    throw;
  }
}

ThreadPool::~ThreadPool() { Stop(); }

// Workers look at the queue before the stop flag, so what is queued still runs. The joins come
// after the lock is released, since a worker needs it to finish.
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

void ThreadPool::Post(std::function<void()> task) { Enqueue(std::move(task), false); }

void ThreadPool::PostFirst(std::function<void()> task) { Enqueue(std::move(task), true); }

void ThreadPool::Enqueue(std::function<void()> task, bool first) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (first) {
    queue_.push_front(std::move(task));
  } else {
    queue_.push_back(std::move(task));
  }
  // With no idle worker nobody needs waking: a busy one looks at the queue again before it sleeps.
  // Taking the worker off the list here keeps it from being woken twice for one sleep.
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
      // What the task captured is released while the lock is not held, so its destructors cannot
      // hold up the pool or deadlock on it.
      task = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) return;
    // The flag is cleared and the worker listed under the same lock that Enqueue takes, so no
    // wake-up is lost; the flag also filters out spurious wake-ups.
    self.woken = false;
    idle_.push_back(&self);
    self.wake.wait(lock, [&self] { return self.woken; });
  }
}

// A pool with no workers counts as no pool, since nothing would run the posted entries.
TaskGroup::TaskGroup(ThreadPool* pool, Urgency urgency)
    : pool_(pool && pool->Threads() > 1 ? pool : nullptr), urgency_(urgency), state_(std::make_shared<State>()) {}

TaskGroup::~TaskGroup() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->cancelled = true;
  state_->unstarted.clear();
  state_->ended.wait(lock, [this] { return state_->running == 0; });
}

bool TaskGroup::State::RunOne(std::unique_lock<std::mutex>& lock) {
  if (unstarted.empty()) return false;
  std::function<void()> task = std::move(unstarted.front());
  unstarted.pop_front();
  // Counted before the lock is released, so that a waiter cannot see the group as finished while
  // this task is between the list and its end.
  ++running;
  lock.unlock();
  std::exception_ptr thrown;
  try {
    task();
  } catch (...) {
    thrown = std::current_exception();
  }
  task = nullptr;  // what it holds is released before the group may end
  lock.lock();
  if (thrown && !failure) failure = thrown;
  --running;
  ended.notify_all();
  return true;
}

// Without a pool an exception leaves through Run itself and is not kept for Wait.
void TaskGroup::Run(std::function<void()> task) {
  if (!pool_) {
    if (!state_->cancelled) task();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->cancelled) return;
    state_->unstarted.push_back(std::move(task));
  }
  // Each entry starts the group's oldest task, or nothing if the waiter has
  // started them all.
  auto entry = [state = state_] {
    std::unique_lock<std::mutex> lock(state->mutex);
    state->RunOne(lock);
  };
  if (urgency_ == Urgency::kFirst) {
    pool_->PostFirst(std::move(entry));
  } else {
    pool_->Post(std::move(entry));
  }
}

// A failure is looked for before each task, so once one is recorded no further task starts here;
// the destructor then drops the rest and waits for those running.
void TaskGroup::Wait() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (;;) {
    if (state_->failure) std::rethrow_exception(state_->failure);
    if (state_->RunOne(lock)) continue;
    if (state_->running == 0) return;
    state_->ended.wait(lock);
  }
}

void TaskGroup::Cancel() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cancelled = true;
  state_->unstarted.clear();
}

// The predicate runs with the group's mutex held, so it must not call this group's methods that
// lock it.
void TaskGroup::WaitUntil(const std::function<bool()>& done) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ended.wait(lock,
                     [&] { return state_->failure || (state_->running == 0 && state_->unstarted.empty()) || done(); });
  if (state_->failure) std::rethrow_exception(state_->failure);
}

void ParallelFor(ThreadPool* pool, size_t count, const std::function<void(size_t)>& body) {
  if (!pool || pool->Threads() <= 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) body(i);
    return;
  }
  // Each fetch_add hands out a different index, so no item runs twice. The group is declared after
  // the counter and the lambda, and so is destroyed first, while its helpers can still use both.
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
  };
  // Help is asked first: the caller may be on the path everything else
  // waits for.
  TaskGroup group(pool, TaskGroup::Urgency::kFirst);
  // The caller takes a share too: with 4 threads and 3 items, min(3, 2) = 2 helpers are asked for.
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
  group.Cancel();  // helpers not started by now would find nothing left
  group.Wait();
}

}  // namespace gifapi
