#pragma once

#include "common/aligned_buffer.h"
#include "common/argb_buffer.h"
#include "quant/colormap.h"

namespace gifapi {

// Maps every pixel of `input` (packed rows) to a palette index in `output`,
// whose pixels the caller has allocated at the input's size. Deterministic:
// the same image and palette always give the same indices.
void RemapDithered(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette);

// The per-pixel dither level (width x height floats, row-major): high in flat
// areas, low at edges and in busy texture. Null when the memory for its
// planes is not granted.
AlignedArray<float> BuildDitherMap(const ArgbBuffer& input);

// RemapDithered with a given dither map; null means the level 0.9 everywhere,
// the fallback when no map could be built.
void RemapDitheredWithMap(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette,
                          const float* ditherMap);

}  // namespace gifapi
