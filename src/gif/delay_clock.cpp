#include "gif/delay_clock.h"

#include <algorithm>
#include <limits>

namespace gifapi {

uint16_t DelayClock::Next(int64_t duration) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t step = std::max<int64_t>(duration, 0);
  end_ = step > kMax - end_ ? kMax : end_ + step;
  // Halves round up.
  const int64_t rounded = end_ / kUnitsPerHundredth + (end_ % kUnitsPerHundredth >= kUnitsPerHundredth / 2 ? 1 : 0);
  const int64_t delay = rounded - shown_;
  shown_ = rounded;
  // A GIF delay holds 16 bits; a longer frame shows for the longest one.
  return static_cast<uint16_t>(std::min<int64_t>(delay, 0xFFFF));
}

}  // namespace gifapi
