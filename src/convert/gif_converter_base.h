#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/argb_buffer.h"
#include "common/status.h"
#include "common/thread_pool.h"
#include "convert/conversion_settings.h"
#include "convert/palette_steps.h"
#include "convert/progress_sink.h"
#include "gif/gif_writer.h"
#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

// Base of the two converters: the conversion's histogram table and its GIF
// output stream.
class GifConverterBase {
 public:
  GifConverterBase();
  GifConverterBase(const GifConverterBase&) = delete;
  GifConverterBase& operator=(const GifConverterBase&) = delete;
  virtual ~GifConverterBase() = default;  // an output still open gets its trailer

  // Ok when the conversion ran to its end, else why it failed or that it
  // was stopped. The settings are read where they are used; every unit of
  // work is preceded by a checkpoint on `progress`. `pool` (none: every step
  // on the calling thread) is the host's, for settings.threads.
  virtual Status Convert(const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress,
                         ThreadPool* pool) = 0;
  // With a pool of its own for settings.threads, joined before it returns.
  Status Convert(const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress);

  // How the output's frames are coded (from the settings' size options);
  // before OpenOutput.
  void SetEncoding(const ConversionSettings& settings, ThreadPool* pool) {
    writer.SetEncoding(EncodingOf(settings));
    writer.SetPool(pool);
  }
  // With a size limit, the lossy level of the GIF kept; -1 when none was.
  int LossyKept() const { return writer.LossyKept(); }
  int64_t CodedBytes() const { return writer.CodedBytes(); }
  // With a size limit, the table entries of the GIF kept, else of the last
  // palette tried; 0 when none was.
  int32_t ColorsKept() const { return colorsKept_; }
  // Creates the output and writes its head; fails (naming the file, with the
  // system's error) when it cannot be created.
  Status OpenOutput(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette,
                    int32_t loopCount);

 protected:
  // Runs `pass` (which opens the output and writes every frame) with the
  // palette and closes the GIF; when nothing of the ladder fits, again with
  // each palette of fewer colours `palettes` gives.
  Status WriteInColourSteps(PaletteSteps& palettes, const std::function<Status(const Colormap&)>& pass);

  // Zeroed at construction, given up to the palette search: a converter
  // converts once.
  ColorWeightTablePtr weightTable;
  GifWriter writer;

 private:
  int32_t colorsKept_ = 0;
};

}  // namespace gifapi
