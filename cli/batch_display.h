#pragma once
// One progress display for a whole batch on stderr: a bar of finished jobs
// on a terminal, a line per finished job otherwise, nothing when quiet; and
// the summary at the end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch_plan.h"
#include "batch_run.h"

namespace gifconv {

class BatchDisplay {
 public:
  enum class Mode { Quiet, Bar, Lines };
  BatchDisplay(Mode mode, const std::vector<BatchJob>& jobs);
  ~BatchDisplay();
  BatchDisplay(const BatchDisplay&) = delete;
  BatchDisplay& operator=(const BatchDisplay&) = delete;

  // From the workers.
  void Started(size_t job);
  void Finished(size_t job, const JobOutcome& outcome);
  // Ends the bar.
  void Finish();
  std::string Elapsed() const;

 private:
  using Clock = std::chrono::steady_clock;
  void Draw();

  const Mode mode_;
  const std::vector<BatchJob>& jobs_;
  const Clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  size_t running_ = 0;
  size_t finished_ = 0;
  size_t failed_ = 0;
  bool lineOpen_ = false;
  std::thread ticker_;  // last: started once everything else is set
};

// What a batch did, for stderr: a count line, then each failure with its
// reason and each warning. `outcomes` holds one entry per job (empty: not
// started).
std::string BatchSummary(const std::vector<BatchJob>& jobs, size_t skipped,
                         const std::vector<std::optional<JobOutcome>>& outcomes, const std::string& elapsed);

}  // namespace gifconv
