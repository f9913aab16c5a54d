#pragma once
// The palettes a conversion writes its frames with: the one its colours ask
// for and, under a size limit that may step down, palettes of fewer colours
// searched again from the same histogram.

#include <cstdint>
#include <vector>

#include "convert/conversion_settings.h"
#include "gif/gif_writer.h"
#include "quant/color_weight_table.h"
#include "quant/colormap.h"
#include "quant/histogram.h"

namespace gifapi {

class ThreadPool;

class PaletteSteps {
 public:
  // Searches the first palette; the histogram is kept only when the
  // settings allow a step down.
  PaletteSteps(ColorWeightTablePtr table, ThreadPool* pool, const ConversionSettings& settings);
  PaletteSteps(const PaletteSteps&) = delete;
  PaletteSteps& operator=(const PaletteSteps&) = delete;
  ~PaletteSteps();

  const Colormap& Palette() const { return *palette_; }
  // The colour table entries asked for, counting the transparent index.
  int32_t Entries() const { return entries_; }
  // Whether a later pass may write the frames again.
  bool MayStepDown() const { return histogram_ != nullptr; }
  // After a pass whose smallest GIF had `smallestBytes`, over the limit:
  // searches the next palette, or returns false when none is to be tried.
  bool StepDown(int64_t smallestBytes);
  // The least lossy level of those tried at the step before that may fit
  // with fewer colours (-1 when none may).
  int LeastLevelNear(const std::vector<GifWriter::LevelBytes>& tried) const;

 private:
  // Fewer colours save a part of the bytes, not a multiple: only a GIF
  // within 1.5 times the limit may come to fit with them.
  bool Near(int64_t bytes) const { return bytes * 2 <= limitBytes_ * 3; }

  ThreadPool* const pool_;
  const int64_t limitBytes_;
  const int32_t minEntries_;
  int32_t entries_;
  GridHistogramPtr histogram_;
  ColormapPtr palette_;
};

// The entries of the step below `entries`: the greatest power of two under it.
int32_t EntriesBelow(int32_t entries);

}  // namespace gifapi
