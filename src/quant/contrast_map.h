#pragma once
// The per-pixel contrast shared by the histogram's weight map and the
// remapper's dither map.

#include <cstdint>

#include "common/image_view.h"

namespace gifapi {

// From the largest second differences along the row (horizontal) and the
// column (vertical), neighbours clamped to the frame, writes per pixel
// noise = (1 - max(edge - |h - v| / 2, min(h, v)))^4 and, when `edges` is
// given, 1 - max(h, v). Both maps are width x height, row-major.
void ComputeContrastMaps(ArgbView image, float* noise, float* edges);

// BuildPixelWeightMap into `map`, with `scratch` of the same size.
void FillPixelWeightMap(ArgbView image, float* map, float* scratch);

// The fixed chain of max, blur and min filters that turns the raw noise map
// `a` into the weight map, in place; `t` is scratch of the same size.
void FilterNoiseMap(float* a, float* t, int32_t width, int32_t height);

}  // namespace gifapi
