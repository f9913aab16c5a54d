#include "convert/png_to_gif.h"

#include <algorithm>
#include <cstring>

#include "quant/build_palette.h"
#include "scale/scale_image.h"
#include "source/load_image_file.h"

namespace gifapi {

namespace {

constexpr int32_t kSteps = 2;

// A GIF screen whose frames can also be held in memory.
bool IsScreenSize(int64_t width, int64_t height) {
  return SizeIsAllowed(width, height) && width <= kMaxGifSide && height <= kMaxGifSide;
}

// The area-average modes only reduce; asked to enlarge they leave the frame
// as it was allocated, so it is cleared first.
bool ScaleLeavesFrameUnwritten(int32_t mode, const ArgbBuffer& src, int32_t dstWidth, int32_t dstHeight) {
  return (mode == 12 || mode == 13) && (dstWidth > src.width || dstHeight > src.height);
}

// Closes the output on every way out of Convert, also when an exception
// leaves it; a stream cut short is still a complete GIF, one whose writes
// failed is removed.
struct CloseOnExit {
  GifWriter& writer;
  ~CloseOnExit() { (void)writer.Close(); }
};

}  // namespace

std::optional<StillSize> ScaledOutputSize(StillSize loaded, int32_t setWidth) {
  if (loaded.width <= 0 || loaded.height <= 0) return std::nullopt;
  // 64-bit, so that a product beyond 32 bits cannot wrap; where the 32-bit
  // product fits the quotient is the same.
  const int64_t height = int64_t{loaded.height} * setWidth / loaded.width;
  if (!IsScreenSize(setWidth, height)) return std::nullopt;
  return StillSize{setWidth, static_cast<int32_t>(height)};
}

PngToGif::~PngToGif() {
  outputPath.clear();
  inputs.clear();
}

int32_t PngToGif::Convert(const std::u16string& path, ConverterHandle& handle) {
  outputPath = path;
  const int32_t fps = handle.fps;
  if (fps <= 0) return 0;
  const int64_t duration = int64_t{10000000 / fps};
  const int32_t loopCount = handle.loop & 0xFFFF;
  const int32_t setWidth = handle.width;
  const int32_t stageCount = static_cast<int32_t>(std::min<size_t>(inputs.size(), INT32_MAX));

  StillSize loaded;
  {
    ArgbBuffer image;
    for (int32_t i = 0; i < stageCount; ++i) {
      if (!ReportProgress(handle, 0, kSteps, i, stageCount)) return 0;
      if (!LoadImageFile(inputs[static_cast<size_t>(i)], image)) continue;
      loaded = {image.width, image.height};
      AddFrameToHistogram(*weightTable, image.pixels.get(), image.stride, image.width, image.height);
      image.Reset();
    }
  }
  if (loaded.width <= 0 || loaded.height <= 0) return 0;  // nothing loaded

  const bool keepInputSize = handle.inputWidth;
  const int32_t mode = EffectiveScaleMode(handle);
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
  CloseOnExit closer{writer};
  if (!OpenOutput(outputPath, output.width, output.height, *palette, loopCount)) return 0;

  ArgbBuffer previous;
  ArgbBuffer image;
  for (int32_t i = 0; i < stageCount; ++i) {
    if (!ReportProgress(handle, 1, kSteps, i, stageCount)) return 0;  // frames so far stay, closed below
    if (!LoadImageFile(inputs[static_cast<size_t>(i)], image)) continue;
    ArgbBuffer frame;
    if (direct) {
      frame = std::move(image);
    } else {
      frame = ArgbBuffer::Allocate(output.width, output.height);
      if (ScaleLeavesFrameUnwritten(mode, image, output.width, output.height)) {
        std::memset(frame.pixels.get(), 0, static_cast<size_t>(output.width) * static_cast<size_t>(output.height) * 4);
      }
      ScaleImage(image.pixels.get(), image.stride, image.width, image.height, frame.pixels.get(), frame.stride,
                 frame.width, frame.height, mode, -1.0f);
      image.Reset();
    }
    WriteFrame(frame, previous, duration, *palette);
    if (writer.Failed()) return 0;
    previous = std::move(frame);
  }
  previous.Reset();
  FreeColormap(std::move(palette));
  return writer.Close() ? 1 : 0;
}

}  // namespace gifapi
