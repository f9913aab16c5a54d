#pragma once
// Times and durations travel in 100-ns ticks, from the video reader to the
// GIF frame delays.

#include <cstdint>

namespace gifapi {

inline constexpr int64_t kTicksPerSecond = 10'000'000;

}  // namespace gifapi
