#pragma once

#include <cstdint>

#include "common/argb_buffer.h"
#include "gif/gif_writer.h"
#include "quant/colormap.h"

namespace gifapi {

// Appends `current` to the open stream: whole for the first frame (previous
// has null pixels), otherwise the rectangle that changed against `previous`,
// unchanged pixels transparent (index 255). duration in 100-ns units.
void WriteFrame(GifWriter& writer, const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                const Colormap& palette);

}  // namespace gifapi
