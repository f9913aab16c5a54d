#pragma once

#include "common/argb_buffer.h"
#include "quant/colormap.h"

namespace gifapi {

// Maps every pixel of `input` (packed rows) to a palette index in `output`,
// whose pixels the caller has allocated at the input's size. Deterministic:
// the same image and palette always give the same indices.
void RemapDithered(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette);

}  // namespace gifapi
