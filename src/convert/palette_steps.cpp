/*
 * Searches a first palette and, while a size limit allows smaller ones, keeps its histogram so
 * that StepDown can search one of fewer entries.
 */
#include "convert/palette_steps.h"

#include <utility>

#include "quant/build_palette.h"
#include "quant/histogram_restore.h"

namespace gifapi {

int32_t EntriesBelow(int32_t entries) {
  // Both 256 and 200 give 128; 2 or less gives 1.
  int32_t below = 1;
  while (below * 2 < entries) below *= 2;
  return below;
}

PaletteSteps::PaletteSteps(ColorWeightTablePtr table, ThreadPool* pool, const ConversionSettings& settings)
    : pool_(pool),
      limitBytes_(EncodingOf(settings).maxBytes),
      minEntries_(settings.minColors),
      entries_(static_cast<int32_t>(PaletteColorsOf(settings)) + 1) {
  // With no step possible, no histogram is kept, and StepDown then returns false at once.
  if (limitBytes_ <= 0 || minEntries_ < 2 || EntriesBelow(entries_) < minEntries_) {
    palette_ = BuildPalette(std::move(table), pool_, PaletteColorsOf(settings));
    return;
  }
  histogram_ = MakeGridHistogram(std::move(table));
  palette_ = SearchPalette(*histogram_, pool_, PaletteColorsOf(settings));
}

PaletteSteps::~PaletteSteps() { FreeColormap(std::move(palette_)); }

bool PaletteSteps::StepDown(int64_t smallestBytes) {
  if (!histogram_ || !Near(smallestBytes)) return false;
  const int32_t next = EntriesBelow(entries_);
  if (next < minEntries_) return false;
  FreeColormap(std::move(palette_));
  RestoreGridHistogram(*histogram_);
  // One entry is the transparent index: 128 entries leave 127 colours to search.
  palette_ = SearchPalette(*histogram_, pool_, static_cast<uint32_t>(next - 1));
  entries_ = next;
  // Dropped after the last step, so MayStepDown() is already false for the pass that uses this
  // palette.
  if (EntriesBelow(entries_) < minEntries_) histogram_.reset();
  return true;
}

int PaletteSteps::LeastLevelNear(const std::vector<GifWriter::LevelBytes>& tried) const {
  for (const GifWriter::LevelBytes& t : tried) {
    if (Near(t.bytes)) return t.level;
  }
  return -1;
}

}  // namespace gifapi
