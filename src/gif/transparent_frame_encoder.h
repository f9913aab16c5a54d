#pragma once
// The frame encoder for conversions whose images have transparency.

#include <cstdint>
#include <optional>

#include "common/argb_buffer.h"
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
  explicit TransparentFrameEncoder(GifWriter& writer) : writer_(writer) {}
  TransparentFrameEncoder(const TransparentFrameEncoder&) = delete;
  TransparentFrameEncoder& operator=(const TransparentFrameEncoder&) = delete;
  ~TransparentFrameEncoder() { (void)Finish(); }

  // duration in 100-ns units. Does nothing when no stream is open; fails
  // when writing the frame held back does.
  Status Write(const ArgbBuffer& frame, int64_t duration, const Colormap& palette);
  // Writes the frame held back, if any.
  Status Finish();

 private:
  struct HeldFrame {
    IndexBuffer indices;  // null: nothing changed
    int32_t left = 0;
    int32_t top = 0;
    uint16_t delay = 0;
    uint8_t disposal = kDisposalKeep;
  };

  void CoverForClearing(int32_t left, int32_t top, int32_t right, int32_t bottom);

  GifWriter& writer_;
  ArgbBuffer shown_;  // the frame before, on the screen
  std::optional<HeldFrame> held_;
};

}  // namespace gifapi
