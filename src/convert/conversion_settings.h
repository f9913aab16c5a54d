#pragma once

#include <cstdint>

#include "common/edit_options.h"
#include "common/scale_mode_range.h"

namespace gifapi {

// The options a conversion reads, stored as the host set them (unvalidated).
// The drivers read them through a reference where each is used, so a value
// the host changes from its progress callback applies from then on.
struct ConversionSettings {
  int32_t fps = 20;
  int32_t scaleFilter = kDefaultScaleMode;
  int32_t loop = 0xFFFF;
  int32_t width = 540;
  bool frameBlend = false;
  bool inputWidth = false;
  bool inputFps = false;
  // The extension's edits; their defaults change nothing.
  EditOptions edit;
  // Resolved by the handle when a conversion starts (its own option, else
  // the environment): threads for pure computation, counting the calling
  // thread, and whether a video writes its trace lines.
  int32_t threads = 1;
  bool trace = true;
};

inline int32_t EffectiveScaleMode(const ConversionSettings& settings) {
  return EffectiveScaleMode(settings.scaleFilter);
}

}  // namespace gifapi
