#pragma once
// A frame's encoding in two halves: PrepareFrame, pure work on any thread
// (difference mask, dithered remap), and FrameSequence::Put, the ordered
// half on the writer's thread.

#include <cstdint>

#include "common/argb_buffer.h"
#include "gif/frame_sequence.h"
#include "gif/gif_writer.h"
#include "gif/prepared_frame.h"
#include "quant/colormap.h"

namespace gifapi {

// The frame that shows `current` after `previous` (null pixels: the first
// frame) on a screenWidth x screenHeight screen; nothing reaches past it.
// Opaque: whole, at (0, 0), for the first frame and one whose size differs
// from the previous one; otherwise the rectangle that changed. Transparent:
// placed at (0, 0), clipped to the screen, with transparency around it, as
// the rectangle that changed against the screen. Any thread; duration in
// 100-ns units.
PreparedFrame PrepareFrame(const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                           const Colormap& palette, int32_t screenWidth, int32_t screenHeight,
                           FrameKind kind = FrameKind::kOpaque);

// Puts one opaque frame at once, as FrameSequence does; fails when the write
// does.
Status PutPreparedFrame(GifWriter& writer, const PreparedFrame& frame);

// PrepareFrame and Put of one opaque frame. Does nothing when no stream is
// open.
Status WriteFrame(GifWriter& writer, const ArgbBuffer& current, const ArgbBuffer& previous, int64_t duration,
                  const Colormap& palette);

// Shared by both kinds: columns left..left+w-1 of rows top..top+h-1,
// packed; and the indices of a frame's rectangle at (left, top) made
// transparent where the difference mask (rows maskWidth apart) says unchanged.
ArgbBuffer CropFrame(const ArgbBuffer& frame, int32_t left, int32_t top, int32_t w, int32_t h);
void MarkUnchanged(const uint8_t* mask, int32_t maskWidth, int32_t left, int32_t top, IndexBuffer& indices);

}  // namespace gifapi
