#include "batch_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace gifconv {

std::vector<std::optional<JobOutcome>> RunJobs(size_t count, int32_t workers,
                                               const std::function<JobOutcome(size_t job)>& run,
                                               const std::function<bool()>& stopRequested, const JobEvents& events) {
  std::vector<std::optional<JobOutcome>> outcomes(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      if (stopRequested()) return;
      const size_t job = next.fetch_add(1);
      if (job >= count) return;
      if (events.started) events.started(job);
      JobOutcome outcome;
      // What escapes one job (memory exhausted) fails that job alone.
      try {
        outcome = run(job);
      } catch (const std::exception& e) {
        outcome = {JobOutcome::State::Failed, e.what()};
      } catch (...) {
        outcome = {JobOutcome::State::Failed, "unexpected error"};
      }
      outcomes[job] = outcome;
      if (events.finished) events.finished(job, outcome);
    }
  };
  const auto threads =
      static_cast<size_t>(std::clamp<int64_t>(workers, 1, static_cast<int64_t>(std::max<size_t>(count, 1))));
  {
    std::vector<std::jthread> pool;  // joined on the way out, also when one cannot start
    pool.reserve(threads - 1);
    for (size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();  // the calling thread is a worker too
  }
  return outcomes;
}

}  // namespace gifconv
