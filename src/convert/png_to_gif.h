#pragma once

#include <string>
#include <vector>

#include "convert/gif_converter_base.h"

namespace gifapi {

// Converts a list of still images, one frame each, all with the same delay.
class PngToGif final : public GifConverterBase {
 public:
  ~PngToGif() override;
  int32_t Convert(const std::u16string& outputPath, ConverterHandle& handle) override;

  std::vector<std::u16string> inputs;  // copy of the handle's list
  std::u16string outputPath;
};

}  // namespace gifapi
