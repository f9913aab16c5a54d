#pragma once
// The edits a host may ask of a conversion beyond the specified settings:
// the span of a video to read, a crop, an output height, the speed and the
// order frames play in. Their defaults leave every conversion as it was.

#include <cstdint>

#include "common/picture_edit.h"

namespace gifapi {

inline constexpr int32_t kNormalSpeed = 1000;  // thousandths
inline constexpr int32_t kMinSpeed = 250;
inline constexpr int32_t kMaxSpeed = 4000;

struct EditOptions {
  int32_t startMs = 0;     // video: where reading begins
  int32_t endMs = 0;       // video: where it ends; 0 for the end of the video
  int32_t durationMs = 0;  // video: the span's length instead of an end; 0 for none
  CropRect crop;           // in the upright picture, before scaling
  int32_t height = 0;      // output height; 0: it follows the width
  int32_t speed = kNormalSpeed;
  bool reverse = false;
  bool bounce = false;  // forwards, then backwards without the turning frames
};

}  // namespace gifapi
