#pragma once

#include <cstdint>

#include "common/argb_buffer.h"
#include "common/time_units.h"
#include "gif/gif_writer.h"
#include "quant/colormap.h"

namespace gifapi {

// The GIF delay of a duration in 100-ns units: hundredths of a second,
// truncated, low 16 bits.
inline uint16_t DelayOf(int64_t duration) { return static_cast<uint16_t>(duration / (kTicksPerSecond / 100)); }

// Appends `current` to the open stream: whole for the first frame (previous
// has null pixels) and for a frame whose size differs from the previous one,
// otherwise the rectangle that changed against `previous`, unchanged pixels
// transparent (index 255); nothing reaches past the writer's screen.
// duration in 100-ns units. Does nothing when no stream is open; fails
// when the write does.
Status WriteFrame(GifWriter& writer, const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                  const Colormap& palette);

// WriteFrame in two halves: the pure part (difference mask, dithering), which
// may run on any thread, and the write, on the writer's thread.
struct PreparedFrame {
  IndexBuffer indices;  // the rectangle's pixels, stride = width
  int32_t left = 0;
  int32_t top = 0;
  uint16_t delay = 0;
};
PreparedFrame PrepareFrame(const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                           const Colormap& palette, int32_t screenWidth, int32_t screenHeight);
Status PutPreparedFrame(GifWriter& writer, const PreparedFrame& frame);

// Shared by both encoders: columns left..left+w-1 of rows top..top+h-1,
// packed; and the indices of a frame's rectangle at (left, top) made
// transparent where the difference mask (rows maskWidth apart) says unchanged.
ArgbBuffer CropFrame(const ArgbBuffer& frame, int32_t left, int32_t top, int32_t w, int32_t h);
void MarkUnchanged(const uint8_t* mask, int32_t maskWidth, int32_t left, int32_t top, IndexBuffer& indices);

}  // namespace gifapi
