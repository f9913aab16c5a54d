#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/picture_edit.h"
#include "convert/gif_converter_base.h"

namespace gifapi {

struct FrameShape;
struct StillSize;

// Converts a list of still images, one frame each, all with the same delay.
class StillsToGif final : public GifConverterBase {
 public:
  using GifConverterBase::Convert;
  Status Convert(const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress,
                 ThreadPool* pool) override;

  std::vector<std::u16string> inputs;  // copied when the converter is chosen
  std::u16string outputPath;

 private:
  struct Read;
  Status ReadImages(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool, int32_t count,
                    Read& read);
  // `keepFrames`: the frames kept from stage 0 stay for another pass.
  Status WriteFrames(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool, int32_t count,
                     Read& read, const Colormap& palette, const FrameShape& shape, bool keepFrames);
  // Loads input i and takes the crop from it; the crop not fitting is
  // recorded too. Any thread.
  Status LoadPicture(size_t i, ArgbBuffer& image);

  // The size the last of `count` inputs will load at, when it is known
  // before decoding.
  std::optional<StillSize> ForecastLastSize(int32_t count) const;

  CropRect crop_;
  bool keepSize_ = false;
  struct CropMiss {
    size_t index;
    Status status;
  };
  std::mutex cropMutex_;
  std::optional<CropMiss> cropMiss_;  // the first input the crop misses
};

struct StillSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The output size for a last loaded image of `loaded` with the set width
// (height = loaded height * width / loaded width, truncated) and, when one
// is set, height (FitInBox), or nothing when it is not a usable GIF screen
// (a side <= 0 or above 65535, or more pixels than a frame may hold).
std::optional<StillSize> ScaledOutputSize(StillSize loaded, int32_t setWidth, int32_t setHeight = 0);

}  // namespace gifapi
