#pragma once
// What both dithered remaps share, so that an opaque area dithers alike in
// each: the fallback level, the large-error bound and the seeded noise row.

#include <vector>

#include "quant/histogram.h"

namespace gifapi {

inline constexpr float kFallbackDitherLevel = 0.9f;
// Squared error above which a pixel passes on only 3/4 of its dither level.
inline constexpr float kLargeError = 1.0f / 4096.0f;

// Every call starts from the same noise, so equal frames dither alike.
void SeedNoiseRow(std::vector<FloatPixel>& row);

inline float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace gifapi
