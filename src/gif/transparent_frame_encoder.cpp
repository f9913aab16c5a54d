/*
 * Keeps the last image as it stands on the screen and prepares each new one against it before
 * passing the result to the sequence.
 */
#include "gif/transparent_frame_encoder.h"

#include "gif/frame_encoder.h"
#include "gif/transparent_frame.h"

namespace gifapi {

Status TransparentFrameEncoder::Write(const ArgbBuffer& frame, int64_t duration, const Colormap& palette) {
  if (!writer_.IsOpen()) return Status::Ok();
  const int32_t screenW = writer_.ScreenWidth();
  const int32_t screenH = writer_.ScreenHeight();
  if (screenW <= 0 || screenH <= 0) return Status::Ok();
  const Status put =
      sequence_.Put(PrepareFrame(frame, previous_, duration, palette, screenW, screenH, FrameKind::kTransparent));
  // Replaced after the comparison has used it, whatever put reports.
  previous_ = OnScreen(frame, screenW, screenH);
  return put;
}

}  // namespace gifapi
