#include "progress_display.h"

#include <cstdio>

namespace gifconv {

ProgressDisplay::ProgressDisplay(Mode mode, bool video)
    : mode_(mode), video_(video), start_(std::chrono::steady_clock::now()), lastLine_(start_) {}

std::string ProgressDisplay::StageName(int32_t step) const {
  if (step == 0) return video_ ? "Reading video" : "Reading images";
  return "Writing GIF";
}

std::string ProgressDisplay::Elapsed() const {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

void ProgressDisplay::DrawBar(int32_t progress, int32_t total) {
  constexpr int kWidth = 30;
  char line[160];
  // The reading stage of a video only estimates its total; past it, or
  // without one, the count alone is shown.
  if (total > 0 && progress <= total) {
    const int percent = static_cast<int>(int64_t{progress} * 100 / total);
    const int filled = static_cast<int>(int64_t{progress} * kWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::snprintf(line, sizeof line, "\r%-15s [%s] %d/%d %3d%%  %s   ", StageName(step_).c_str(), bar.c_str(),
                  progress, total, percent, Elapsed().c_str());
  } else {
    std::snprintf(line, sizeof line, "\r%-15s %d  %s   ", StageName(step_).c_str(), progress, Elapsed().c_str());
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
  lineOpen_ = true;
}

void ProgressDisplay::Update(int32_t step, int32_t, int32_t progress, int32_t total) {
  if (mode_ == Mode::Quiet) return;
  const bool newStage = step != step_;
  if (newStage && lineOpen_ && mode_ == Mode::Bar) {
    std::fputc('\n', stderr);
    lineOpen_ = false;
  }
  step_ = step;
  if (mode_ == Mode::Bar) {
    DrawBar(progress, total);
    return;
  }
  // Plain lines: at each stage start, then every tenth of the stage or every
  // five seconds, whichever comes first.
  const auto now = std::chrono::steady_clock::now();
  const int percent = total > 0 ? static_cast<int>(int64_t{progress} * 100 / total) : -1;
  if (newStage) lastPercent_ = -1;
  const bool tenth = percent >= 0 && percent / 10 != lastPercent_ / 10;
  if (newStage || tenth || now - lastLine_ >= std::chrono::seconds(5)) {
    if (total > 0 && progress <= total)
      std::fprintf(stderr, "%s: %d/%d (%d%%) %s\n", StageName(step).c_str(), progress, total, percent,
                   Elapsed().c_str());
    else
      std::fprintf(stderr, "%s: %d %s\n", StageName(step).c_str(), progress, Elapsed().c_str());
    lastLine_ = now;
    lastPercent_ = percent;
  }
}

void ProgressDisplay::Finish(bool succeeded) {
  if (mode_ == Mode::Quiet) return;
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
  if (succeeded) std::fprintf(stderr, "Done in %s\n", Elapsed().c_str());
}

}  // namespace gifconv
