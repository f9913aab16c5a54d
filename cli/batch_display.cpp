/*
 * Shows the progress of a batch on stderr, as a bar redrawn in place or as one line per finished
 * job, and writes the closing summary. Started and Finished update shared counters, and in bar
 * mode a ticker thread redraws between them, so all three hold mutex_ while they do it. Finish
 * stops the ticker and ends the bar's line. BatchSummary works apart from this state, from the
 * outcomes alone.
 */
#include "batch_display.h"

#include <cstdio>

#include "input_list.h"

namespace gifconv {

BatchDisplay::BatchDisplay(Mode mode, const std::vector<BatchJob>& jobs)
    : mode_(mode), jobs_(jobs), start_(Clock::now()) {
  // Keeps the elapsed time moving while long jobs run.
  if (mode_ == Mode::Bar)
    ticker_ = std::thread([this] {
      // wait_for gives up the lock while it waits. It returns false after 500 ms without a stop,
      // which leads to a redraw with the lock held again, and true once stopping_ is set, which
      // ends the thread.
      std::unique_lock lock(mutex_);
      while (!wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stopping_; })) Draw();
    });
}

// Needed even after an early exit, as destroying a std::thread that is still joinable terminates
// the program.
BatchDisplay::~BatchDisplay() { Finish(); }

// Minutes are not folded into hours: 125 seconds give 2:05 and 3725 give 62:05.
std::string BatchDisplay::Elapsed() const {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

// The caller must hold mutex_ while the ticker runs.
void BatchDisplay::Draw() {
  constexpr size_t kWidth = 30;
  const size_t total = jobs_.size();
  // Rounds down, so the bar fills only when the last job ends: 7 of 20 give 7 * 30 / 20 = 10 marks
  // and 20 dots. An empty batch shows a full bar and avoids dividing by zero.
  std::string bar(total ? finished_ * kWidth / total : kWidth, '#');
  bar.resize(kWidth, '.');
  using std::to_string;
  const std::string line = "\rBatch [" + bar + "] " + to_string(finished_ - failed_) + "/" + to_string(total) +
                           " done, " + to_string(running_) + " running, " + to_string(failed_) + " failed  " +
                           Elapsed() + "   ";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  lineOpen_ = true;
}

void BatchDisplay::Started(size_t) {
  if (mode_ == Mode::Quiet) return;
  std::lock_guard lock(mutex_);
  ++running_;
  if (mode_ == Mode::Bar) Draw();
}

void BatchDisplay::Finished(size_t job, const JobOutcome& outcome) {
  if (mode_ == Mode::Quiet) return;
  std::lock_guard lock(mutex_);
  --running_;
  ++finished_;
  if (outcome.state != JobOutcome::State::Done) ++failed_;
  if (mode_ == Mode::Bar) {
    Draw();
    return;
  }
  const char* what = outcome.state == JobOutcome::State::Done     ? "done"
                     : outcome.state == JobOutcome::State::Failed ? "failed"
                                                                  : "stopped";
  // Counts in order of completion, not by job index, so 3/20 is the third job to end.
  const std::string count = std::to_string(finished_) + "/" + std::to_string(jobs_.size());
  std::fprintf(stderr, "[%s] %s %s %s\n", count.c_str(), Utf8Of(jobs_[job].output).c_str(), what, Elapsed().c_str());
}

void BatchDisplay::Finish() {
  {
    std::lock_guard lock(mutex_);
    // Makes a second call do nothing, so the destructor can follow an explicit Finish.
    if (stopping_) return;
    stopping_ = true;
  }
  // The lock is released first, because the ticker must take it again to leave its wait, and
  // joining with it held would deadlock.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  if (lineOpen_) {
    Draw();
    std::fputc('\n', stderr);
  }
  lineOpen_ = false;
}

std::string BatchSummary(const std::vector<BatchJob>& jobs, size_t skipped,
                         const std::vector<std::optional<JobOutcome>>& outcomes, const std::string& elapsed) {
  size_t done = 0, failed = 0, stopped = 0, notRun = 0;
  std::string details;
  for (size_t i = 0; i < jobs.size(); ++i) {
    // outcomes runs parallel to jobs, and an empty entry is a job that never started.
    const auto& o = outcomes[i];
    if (!o) {
      ++notRun;
      continue;
    }
    switch (o->state) {
      case JobOutcome::State::Done:
        ++done;
        if (!o->message.empty()) details += "  warning: " + jobs[i].input + ": " + o->message + "\n";
        break;
      case JobOutcome::State::Failed:
        ++failed;
        details += "  failed: " + jobs[i].input + ": " + o->message + "\n";
        break;
      case JobOutcome::State::Stopped:
        ++stopped;
        break;
    }
  }
  std::string text = "Batch: " + std::to_string(done) + " done, " + std::to_string(skipped) + " skipped, " +
                     std::to_string(failed) + " failed";
  // One stopped job and four never started read as 5 stopped or not started.
  if (stopped + notRun > 0) text += ", " + std::to_string(stopped + notRun) + " stopped or not started";
  return text + " in " + elapsed + "\n" + details;
}

}  // namespace gifconv
