#pragma once
// The ordered half of frame encoding, on the writer's thread.

#include <memory>

#include "gif/gif_writer.h"
#include "gif/prepared_frame.h"

namespace gifapi {

// The ordered half, on the writer's thread: frames in the order they show.
// An opaque frame is written at once; a transparent one is held back until
// the next one is put (or Finish), which may widen it and make it clear its
// rectangle. The destructor finishes.
class FrameSequence {
 public:
  explicit FrameSequence(GifWriter& writer) : writer_(writer) {}
  FrameSequence(const FrameSequence&) = delete;
  FrameSequence& operator=(const FrameSequence&) = delete;
  ~FrameSequence() { (void)Finish(); }

  // Does nothing when no stream is open; fails when a write does.
  Status Put(PreparedFrame frame);
  // Writes the frame held back, if any.
  Status Finish();

 private:
  GifWriter& writer_;
  std::unique_ptr<PreparedFrame> held_;
};

}  // namespace gifapi
