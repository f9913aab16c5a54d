#pragma once

#include <cstdint>

#include "common/edit_options.h"
#include "common/scale_mode_range.h"
#include "gif/gif_encoding.h"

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
  bool keepSize = false;    // the output keeps the input's size
  bool keepFrames = false;  // every source frame is kept, with its own duration
  // The encoding's size options (validated by the handle): optimize, the
  // lossy level (0 off) and the table size counting the transparent index.
  bool optimize = false;
  int32_t lossy = 0;
  int32_t colors = 256;
  int32_t maxKiB = 0;     // a size limit in KiB; 0 none
  int32_t minColors = 0;  // under the limit, the fewest table entries to step down to; 0 no steps
  // The extension's edits; their defaults change nothing.
  EditOptions edit;
  // Resolved by the handle when a conversion starts (its own option, else
  // the environment): threads for pure computation, counting the calling
  // thread, and whether a video writes its trace lines.
  int32_t threads = 1;
  bool trace = true;
};

inline GifEncoding EncodingOf(const ConversionSettings& settings) {
  const int64_t maxBytes = settings.maxKiB > 0 ? int64_t{settings.maxKiB} * 1024 : 0;
  return {settings.optimize || settings.lossy > 0 || maxBytes > 0, settings.lossy, maxBytes};
}

// Colours the palette search looks for: one fewer than the table's entries.
inline uint32_t PaletteColorsOf(const ConversionSettings& settings) {
  return settings.colors >= 2 && settings.colors <= 256 ? static_cast<uint32_t>(settings.colors - 1) : 255;
}

inline int32_t EffectiveScaleMode(const ConversionSettings& settings) {
  return EffectiveScaleMode(settings.scaleFilter);
}

}  // namespace gifapi
