#pragma once
// The resampling modes a conversion may ask for, shared by the options, the
// drivers and the scaler.

#include <cstdint>

namespace gifapi {

inline constexpr int32_t kScaleModeCount = 18;   // modes 0..17
inline constexpr int32_t kDefaultScaleMode = 7;  // Lanczos 3, fixed point

// The mode a conversion uses for a stored filter: the filter itself when it
// names a mode, otherwise the default.
constexpr int32_t EffectiveScaleMode(int32_t storedFilter) {
  return storedFilter >= 0 && storedFilter < kScaleModeCount ? storedFilter : kDefaultScaleMode;
}

}  // namespace gifapi
