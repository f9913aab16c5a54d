#include "progress_display.h"

#include <cstdio>

#include "colour_step.h"

namespace gifconv {

ProgressDisplay::ProgressDisplay(Mode mode, bool video)
    : mode_(mode), video_(video), start_(Clock::now()), stageStart_(start_), lastUpdate_(start_), lastLine_(start_) {
  // The library makes no checkpoint while it builds the palette between its
  // two stages; the ticker keeps the elapsed time moving and says so.
  if (mode_ != Mode::Quiet) ticker_ = std::thread([this] { Tick(); });
}

ProgressDisplay::~ProgressDisplay() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

std::string ProgressDisplay::StageName() const {
  if (step_ == 0) return video_ ? "Reading video" : "Reading images";
  return "Writing GIF";
}

std::string ProgressDisplay::Elapsed() const {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  return text;
}

bool ProgressDisplay::BuildingPalette(Clock::time_point now) const {
  return gifconv::BuildingPalette({step_, progress_, total_, lastUpdate_ - stageStart_, now - lastUpdate_});
}

// Plain lines: the colour step's first line, then one every five seconds.
void ProgressDisplay::LinePalette(Clock::time_point now) {
  if (paletteShown_ && now - lastLine_ < std::chrono::seconds(5)) return;
  std::fprintf(stderr, "Building palette %s\n", Elapsed().c_str());
  paletteShown_ = true;
  lastLine_ = now;
}

void ProgressDisplay::Draw(Clock::time_point now) {
  char line[160];
  if (BuildingPalette(now)) {
    std::snprintf(line, sizeof line, "\r%-15s %-44s %s   ", "Building palette", "", Elapsed().c_str());
  } else if (total_ > 0 && progress_ <= total_) {
    // The reading stage of a video only estimates its total; past it, or
    // without one, the count alone is shown.
    constexpr int kWidth = 30;
    const int percent = static_cast<int>(int64_t{progress_} * 100 / total_);
    const int filled = static_cast<int>(int64_t{progress_} * kWidth / total_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::snprintf(line, sizeof line, "\r%-15s [%s] %d/%d %3d%%  %s   ", StageName().c_str(), bar.c_str(), progress_,
                  total_, percent, Elapsed().c_str());
  } else {
    std::snprintf(line, sizeof line, "\r%-15s %-44d %s   ", StageName().c_str(), progress_, Elapsed().c_str());
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
  lineOpen_ = true;
}

void ProgressDisplay::Tick() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
    if (step_ < 0) continue;
    const auto now = Clock::now();
    if (mode_ == Mode::Bar) {
      Draw(now);
    } else if (BuildingPalette(now)) {
      LinePalette(now);
    }
  }
}

void ProgressDisplay::Update(int32_t step, int32_t, int32_t progress, int32_t total) {
  if (mode_ == Mode::Quiet) return;
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  const bool newStage = step != step_;
  if (newStage && lineOpen_ && mode_ == Mode::Bar) {
    // The palette's line keeps the time it ended at.
    if (BuildingPalette(now)) Draw(now);
    std::fputc('\n', stderr);
    lineOpen_ = false;
  }
  if (newStage) stageStart_ = now;
  paletteShown_ = false;
  step_ = step;
  progress_ = progress;
  total_ = total;
  lastUpdate_ = now;
  if (mode_ == Mode::Bar) {
    Draw(now);
    return;
  }
  // Plain lines: at each stage start, then every tenth of the stage or every
  // five seconds, whichever comes first.
  const int percent = total > 0 ? static_cast<int>(int64_t{progress} * 100 / total) : -1;
  if (newStage) lastPercent_ = -1;
  const bool tenth = percent >= 0 && percent / 10 != lastPercent_ / 10;
  if (newStage || tenth || now - lastLine_ >= std::chrono::seconds(5)) {
    if (total > 0 && progress <= total)
      std::fprintf(stderr, "%s: %d/%d (%d%%) %s\n", StageName().c_str(), progress, total, percent, Elapsed().c_str());
    else
      std::fprintf(stderr, "%s: %d %s\n", StageName().c_str(), progress, Elapsed().c_str());
    lastLine_ = now;
    lastPercent_ = percent;
  }
}

void ProgressDisplay::Finish(bool succeeded) {
  if (mode_ == Mode::Quiet) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  // The library checks in before each unit of work, so its last checkpoint
  // is one short of the total: a finished conversion shows the whole.
  if (succeeded && step_ >= 0 && total_ > 0 && progress_ < total_) {
    progress_ = total_;
    if (mode_ == Mode::Bar) {
      Draw(Clock::now());
    } else {
      std::fprintf(stderr, "%s: %d/%d (100%%) %s\n", StageName().c_str(), total_, total_, Elapsed().c_str());
    }
  }
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
  if (succeeded) std::fprintf(stderr, "Done in %s\n", Elapsed().c_str());
}

}  // namespace gifconv
