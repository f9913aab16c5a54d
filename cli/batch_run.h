#pragma once
// Runs a batch's jobs side by side: a fixed number of worker threads take the
// jobs in the order given as they free up. One job's failure does not stop the
// others; a request to stop lets no further job start.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gifconv {

struct JobOutcome {
  enum class State { Done, Failed, Stopped };
  State state = State::Done;
  std::string message;  // why it failed, or a warning about a finished GIF
};

struct JobEvents {
  std::function<void(size_t job)> started;
  std::function<void(size_t job, const JobOutcome&)> finished;
};

// Each job runs `run(job)` on one of `workers` threads; `stopRequested` is
// asked before each start. The outcome of every job that ran, at its index;
// the ones that never started stay empty.
std::vector<std::optional<JobOutcome>> RunJobs(size_t count, int32_t workers,
                                               const std::function<JobOutcome(size_t job)>& run,
                                               const std::function<bool()>& stopRequested, const JobEvents& events);

}  // namespace gifconv
