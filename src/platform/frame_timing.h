#pragma once
// How long each decoded frame is shown, from presentation times: a frame
// lasts until the next one is shown. A container's per-frame duration is
// often a nominal one that the times disagree with (a variable-rate or gappy
// clip), so the last frame keeps its own duration only while every duration
// so far matched the times, and otherwise the stream's nominal interval.
// Both readers decode one frame ahead and ask this clock, frame by frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "platform/video_reader.h"

namespace gifapi::platform {

// A decoded frame's times in its stream's own units, counted from the
// stream's start.
struct FrameStamp {
  bool hasTime = false;
  int64_t time = 0;
  int64_t duration = 0;  // the container's duration of the frame; 0 or less: none
};

class FrameClock {
 public:
  // Stream units to 100-ns ticks; INT64_MIN when the value does not fit.
  using ToTicks = std::function<int64_t(int64_t)>;

  FrameClock() = default;
  // `nominal`: the stream's nominal frame interval in ticks, when it has a
  // frame rate. Without `toTicks` the stream counts in ticks.
  explicit FrameClock(std::optional<int64_t> nominal, ToTicks toTicks = {})
      : toTicks_(std::move(toTicks)), nominal_(nominal) {}

  // Sets read.time, read.duration and read.durationStatus for `frame`, which
  // `next` follows: null after the last frame, a stamp without a time when
  // what follows is not known.
  void Place(const FrameStamp& frame, const FrameStamp* next, SampleRead& read);

  // The next frame without a time of its own is shown at `ticks`: after a
  // seek, or after a frame that was placed but not handed over.
  void ResumeAt(int64_t ticks) { nextTime_ = ticks; }
  // Where the frames placed so far end.
  int64_t NextTime() const { return nextTime_; }

 private:
  int64_t Ticks(int64_t units) const { return toTicks_ ? toTicks_(units) : units; }

  ToTicks toTicks_;
  std::optional<int64_t> nominal_;
  bool durationsAgree_ = true;
  int64_t nextTime_ = 0;  // ticks: where a frame without a time is shown
};

}  // namespace gifapi::platform
