#include "gif/frame_sequence.h"

#include <utility>

#include "gif/frame_encoder.h"
#include "gif/transparent_frame.h"

namespace gifapi {

void FrameSequence::Put(PreparedFrame frame) {
  if (!writer_.IsOpen()) return;
  if (frame.againstCleared) RedrawAgainstCleared(held_.get(), frame);
  if (!frame.indices.pixels) return;  // no screen to draw on
  Finish();
  if (frame.kind == FrameKind::kTransparent) {
    held_ = std::make_unique<PreparedFrame>(std::move(frame));
  } else {
    PutPreparedFrame(writer_, frame);
  }
}

void FrameSequence::Finish() {
  if (!held_) return;
  PutPreparedFrame(writer_, *held_);
  held_.reset();
}

}  // namespace gifapi
