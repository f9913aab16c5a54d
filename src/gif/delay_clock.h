#pragma once

#include <cstdint>

#include "common/time_units.h"

namespace gifapi {

// GIF delays that add up to the frames' durations. A delay is a whole number
// of hundredths, so truncating each duration on its own loses up to one
// hundredth per frame (a 15 frames per second GIF would play 10 % fast).
// Each frame instead gets the difference between its rounded end time and
// the previous frame's: 666,666-unit frames give 7, 6, 7, 7, 6, 7, ...
// Durations that are whole hundredths give exactly their own delay.
class DelayClock {
 public:
  // The delay of the next frame shown, of `duration` 100-ns units.
  uint16_t Next(int64_t duration);

  // A duration of exactly `delay` hundredths, the form the frame encoder takes.
  static int64_t DurationOf(uint16_t delay) { return int64_t{delay} * kUnitsPerHundredth; }

  static constexpr int64_t kUnitsPerHundredth = kTicksPerSecond / 100;

 private:
  int64_t end_ = 0;    // 100-ns units, saturating
  int64_t shown_ = 0;  // hundredths: end_ rounded
};

}  // namespace gifapi
