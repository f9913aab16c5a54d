#pragma once
// Opt-in worker threads for pure computation, shared by a host's conversions;
// work is split into independent items whose results land in fixed slots;
// each float sum runs whole on one thread in its fixed order, and file writes
// and callbacks stay on the calling thread, so the output never depends on
// scheduling.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gifapi {

// The thread count GIFAPI_THREADS asks for, read now; 1 when it is unset,
// empty, not a whole number, 0 or 1 (the conversion then creates no thread).
// Capped at kMaxThreads.
int32_t ThreadsFromEnvironment();
inline constexpr int32_t kMaxThreads = 256;

class ThreadPool {
 public:
  // `threads` counts the calling thread: threads - 1 workers are started, or
  // as many as the system can start (Threads() says).
  explicit ThreadPool(int32_t threads);
  ~ThreadPool();  // runs what is queued, then joins every worker
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int32_t Threads() const { return static_cast<int32_t>(workers_.size()) + 1; }
  // Tasks start in the order they were posted.
  void Post(std::function<void()> task);
  // Starts before everything posted so far: help that someone is waiting for
  // does not queue behind work made ahead.
  void PostFirst(std::function<void()> task);

 private:
  struct Worker {
    std::condition_variable wake;
    bool woken = false;
    std::thread thread;
  };
  void Enqueue(std::function<void()> task, bool first);
  void Work(Worker& self);
  void Stop();

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  // Idle workers, the last one to fall idle on top: a task wakes the most
  // recently busy thread, so that a few tasks at a time keep to a few threads
  // (and their allocator arenas) instead of touching the memory of every one.
  std::vector<Worker*> idle_;
  bool stopping_ = false;
  std::deque<Worker> workers_;
};

// A set of tasks run on a pool and waited for together. The group keeps its
// own tasks until a worker (or its waiter) starts them, in the order they
// were run, so that a waiter never waits behind work that is not its own: it
// starts its unstarted tasks itself and waits only for those that started.
// The destructor skips the tasks that have not started and waits for the
// running ones, so that nothing a task uses can be released under it.
// Without a pool every task runs at once on the calling thread.
class TaskGroup {
 public:
  // An urgent group's tasks start before what the pool had queued.
  enum class Urgency { kInTurn, kFirst };
  explicit TaskGroup(ThreadPool* pool, Urgency urgency = Urgency::kInTurn);
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void Run(std::function<void()> task);
  // Runs the tasks not yet started on this thread and waits for the others;
  // rethrows the first exception a task threw.
  void Wait();
  // Tasks not yet started are skipped from now on.
  void Cancel();
  // Blocks until `done()` holds, or no task is left; it is evaluated under
  // the group's lock, again after every task ends. Starts no task itself.
  // Rethrows a task's exception.
  void WaitUntil(const std::function<bool()>& done);

 private:
  // Shared with the pool's entries, which may start after the group is gone
  // and then find nothing to do.
  struct State {
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<std::function<void()>> unstarted;
    size_t running = 0;
    bool cancelled = false;
    std::exception_ptr failure;
    // Starts the oldest unstarted task, if any, on this thread; called and
    // returns with `lock` held.
    bool RunOne(std::unique_lock<std::mutex>& lock);
  };
  ThreadPool* pool_;
  Urgency urgency_;
  std::shared_ptr<State> state_;
};

// Calls body(i) for every i below count, on the pool's workers and the
// calling thread, and returns when all are done (rethrowing the first
// exception). Without a pool, in order on the calling thread.
void ParallelFor(ThreadPool* pool, size_t count, const std::function<void(size_t)>& body);

}  // namespace gifapi
