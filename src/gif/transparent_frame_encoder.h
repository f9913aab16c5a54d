#pragma once
// The frame encoder for conversions whose images have transparency, on one
// thread: PrepareFrame and FrameSequence of the transparent kind.

#include <cstdint>

#include "common/argb_buffer.h"
#include "gif/frame_sequence.h"
#include "gif/gif_writer.h"
#include "quant/colormap.h"

namespace gifapi {

// Appends flattened frames (alpha 0 or 255 only, see FlattenAlpha) to the
// open stream, each as the rectangle that changed against what the screen
// shows, unchanged pixels transparent (index 255), transparent pixels 255.
//
// A pixel can become transparent again only through the disposal of the
// frame before it: when a frame has pixels that were opaque in the frame
// before, that earlier frame is written with "restore to background" over
// the bounding box of its own rectangle and those pixels, and the new frame
// redraws what it shows inside that box. Every other frame keeps what it
// drew ("do not dispose"). So each frame is held back until the next one is
// known; Finish (or the destructor) writes the last.
//
// Frames of another size than the screen are placed at (0, 0), clipped to
// the screen, with transparency around them.
class TransparentFrameEncoder {
 public:
  explicit TransparentFrameEncoder(GifWriter& writer) : writer_(writer), sequence_(writer) {}

  // duration in 100-ns units. Does nothing when no stream is open; fails
  // when writing the frame held back does.
  Status Write(const ArgbBuffer& frame, int64_t duration, const Colormap& palette);
  // Writes the frame held back, if any.
  Status Finish() { return sequence_.Finish(); }

 private:
  GifWriter& writer_;
  FrameSequence sequence_;
  ArgbBuffer previous_;  // the frame before, on the screen
};

}  // namespace gifapi
