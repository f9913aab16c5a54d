/*
 * Passes prepared frames to the writer in showing order, with at most one transparent frame
 * waiting in held_.
 */
#include "gif/frame_sequence.h"

#include <utility>

#include "gif/frame_encoder.h"
#include "gif/transparent_frame.h"

namespace gifapi {

Status FrameSequence::Put(PreparedFrame frame) {
  if (!writer_.IsOpen()) return Status::Ok();
  // Must come before Finish, which writes the held frame and drops it.
  if (frame.againstCleared) RedrawAgainstCleared(held_.get(), frame);
  if (!frame.indices.pixels) return Status::Ok();  // no screen to draw on
  const Status finished = Finish();
  if (frame.kind == FrameKind::kTransparent) {
    held_ = std::make_unique<PreparedFrame>(std::move(frame));
    return finished;
  }
  GIFAPI_RETURN_IF_ERROR(finished);
  return PutPreparedFrame(writer_, frame);
}

Status FrameSequence::Finish() {
  if (!held_) return Status::Ok();
  const Status written = PutPreparedFrame(writer_, *held_);
  // Dropped even when the write failed, so it is not tried again.
  held_.reset();
  return written;
}

}  // namespace gifapi
