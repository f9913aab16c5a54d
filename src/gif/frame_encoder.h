#pragma once

#include <cstdint>

#include "common/argb_buffer.h"
#include "gif/gif_writer.h"
#include "quant/colormap.h"

namespace gifapi {

// The GIF delay of a duration in 100-ns units: hundredths of a second,
// truncated, low 16 bits.
inline uint16_t DelayOf(int64_t duration) { return static_cast<uint16_t>(duration / 100000); }

// Appends `current` to the open stream: whole for the first frame (previous
// has null pixels) and for a frame whose size differs from the previous one,
// otherwise the rectangle that changed against `previous`, unchanged pixels
// transparent (index 255); nothing reaches past the writer's screen.
// duration in 100-ns units. Does nothing when no stream is open.
void WriteFrame(GifWriter& writer, const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                const Colormap& palette);

}  // namespace gifapi
