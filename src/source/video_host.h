#pragma once
// What the reading stage needs from the conversion that drives it: the options
// (read again at each frame, as the host set them) and the progress checkpoint.

#include <cstdint>

#include "common/picture_edit.h"
#include "common/scale_mode_range.h"

namespace gifapi {

struct FrameOptions {
  bool keepFrames = false;                // keep every source frame with its own duration
  bool frameBlend = false;                // average the source frames of one output interval
  bool keepSize = false;                  // keep the source size
  int32_t width = 540;                    // output width when scaling
  int32_t scaleMode = kDefaultScaleMode;  // already limited to 0..17
  int32_t height = 0;                     // output height; 0 follows the width
  CropRect crop;                          // of the upright frame, before scaling
};

class VideoHost {
 public:
  virtual ~VideoHost() = default;
  // True means go on; false means the host asked to stop.
  [[nodiscard]] virtual bool Checkpoint(int32_t step, int32_t totalStep, int32_t progress, int32_t total) = 0;
  virtual FrameOptions Options() const = 0;
};

}  // namespace gifapi
