#pragma once

#include <string>

#include "convert/gif_converter_base.h"

namespace gifapi {

// Converts one video file.
class Quorvane final : public GifConverterBase {
 public:
  ~Quorvane() override;
  // Opens the video and prepares its staging folder; false when it cannot.
  bool OpenVideo(const std::u16string& path);
  int32_t Convert(const std::u16string& outputPath, ConverterHandle& handle) override;

  std::u16string outputPath;
  std::u16string inputPath;
};

}  // namespace gifapi
