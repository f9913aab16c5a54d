#pragma once
// Progress of a conversion on stderr: a bar on a terminal, plain lines
// otherwise, nothing when quiet.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace gifconv {

class ProgressDisplay {
 public:
  enum class Mode { Quiet, Bar, Lines };
  ProgressDisplay(Mode mode, bool video);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // One checkpoint of the library (called on the converting thread).
  void Update(int32_t step, int32_t totalStep, int32_t progress, int32_t total);
  // Ends the display after the conversion.
  void Finish(bool succeeded);

 private:
  using Clock = std::chrono::steady_clock;
  std::string StageName() const;
  std::string Elapsed() const;
  bool BuildingPalette(Clock::time_point now) const;
  void LinePalette(Clock::time_point now);
  void Draw(Clock::time_point now);
  void Tick();

  const Mode mode_;
  const bool video_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int32_t step_ = -1;
  int32_t progress_ = 0;
  int32_t total_ = 0;
  int lastPercent_ = -1;
  bool lineOpen_ = false;
  bool paletteShown_ = false;  // since the last checkpoint
  const Clock::time_point start_;
  Clock::time_point stageStart_;
  Clock::time_point lastUpdate_;
  Clock::time_point lastLine_;
  std::thread ticker_;  // last: started once everything else is set
};

}  // namespace gifconv
