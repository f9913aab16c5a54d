#include "convert/stills_to_gif.h"

#include <algorithm>

#include "common/scope_exit.h"
#include "common/time_units.h"
#include "gif/transparent_frame_encoder.h"
#include "quant/alpha_pixels.h"
#include "quant/build_palette.h"
#include "scale/scale_frame.h"
#include "source/load_image_file.h"

namespace gifapi {

namespace {

constexpr int32_t kSteps = 2;

// A GIF screen whose frames can also be held in memory.
bool IsScreenSize(int64_t width, int64_t height) {
  return SizeIsAllowed(width, height) && width <= kMaxGifSide && height <= kMaxGifSide;
}

}  // namespace

std::optional<StillSize> ScaledOutputSize(StillSize loaded, int32_t setWidth) {
  if (loaded.width <= 0 || loaded.height <= 0) return std::nullopt;
  // 64-bit, so that a product beyond 32 bits cannot wrap; where the 32-bit
  // product fits the quotient is the same.
  const int64_t height = int64_t{loaded.height} * setWidth / loaded.width;
  if (!IsScreenSize(setWidth, height)) return std::nullopt;
  return StillSize{setWidth, static_cast<int32_t>(height)};
}

int32_t StillsToGif::Convert(const std::u16string& path, const ConversionSettings& settings, ProgressSink& progress) {
  outputPath = path;
  const int32_t fps = settings.fps;
  if (fps <= 0) return 0;
  const int64_t duration = kTicksPerSecond / fps;
  const int32_t loopCount = settings.loop & 0xFFFF;
  const int32_t setWidth = settings.width;
  const int32_t stageCount = static_cast<int32_t>(std::min<size_t>(inputs.size(), INT32_MAX));

  StillSize loaded;
  // Set when some image has alpha below 255: the GIF then keeps transparency.
  bool transparent = false;
  {
    ArgbBuffer image;
    for (int32_t i = 0; i < stageCount; ++i) {
      if (!progress.ReportProgress(0, kSteps, i, stageCount)) return 0;
      if (!LoadImageFile(inputs[static_cast<size_t>(i)], image)) continue;
      loaded = {image.width, image.height};
      if (AddStillToHistogram(*weightTable, image)) transparent = true;
      image.Reset();
    }
  }
  if (loaded.width <= 0 || loaded.height <= 0) return 0;  // nothing loaded

  const bool keepInputSize = settings.inputWidth;
  const int32_t mode = EffectiveScaleMode(settings);
  StillSize output = loaded;
  if (!keepInputSize) {
    const std::optional<StillSize> scaled = ScaledOutputSize(loaded, setWidth);
    if (!scaled) return 0;
    output = *scaled;
  } else if (!IsScreenSize(loaded.width, loaded.height)) {
    return 0;
  }

  ColormapPtr palette = BuildPalette(*weightTable);
  const bool direct = keepInputSize || (output.width == loaded.width && output.height == loaded.height);
  // A stream cut short, by a stop or an exception, is still a complete GIF;
  // one whose writes failed is removed.
  const ScopeExit closeOutput([this] { (void)writer.Close(); });
  if (!OpenOutput(outputPath, output.width, output.height, *palette, loopCount)) return 0;
  // Destroyed before `closeOutput`: a frame it holds back is written on every
  // way out.
  std::optional<TransparentFrameEncoder> transparentEncoder;
  if (transparent) transparentEncoder.emplace(writer);

  ArgbBuffer previous;
  ArgbBuffer image;
  for (int32_t i = 0; i < stageCount; ++i) {
    if (!progress.ReportProgress(1, kSteps, i, stageCount)) return 0;  // frames so far stay, closed below
    if (!LoadImageFile(inputs[static_cast<size_t>(i)], image)) continue;
    ArgbBuffer frame;
    if (direct) {
      frame = std::move(image);
    } else {
      frame = ScaleToNewFrame(image.pixels.get(), image.stride, image.width, image.height, output.width,
                              output.height, mode);
      image.Reset();
    }
    if (transparentEncoder) {
      FlattenAlpha(frame);
      transparentEncoder->Write(frame, duration, *palette);
    } else {
      WriteFrame(frame, previous, duration, *palette);
    }
    if (writer.Failed()) return 0;
    previous = std::move(frame);
  }
  if (transparentEncoder) transparentEncoder->Finish();
  previous.Reset();
  FreeColormap(std::move(palette));
  return writer.Close() ? 1 : 0;
}

}  // namespace gifapi
