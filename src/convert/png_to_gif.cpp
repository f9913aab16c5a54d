#include "convert/png_to_gif.h"

namespace gifapi {

PngToGif::~PngToGif() {
  outputPath.clear();
  inputs.clear();
}

// Not built yet: the still-image driver arrives with its own change.
int32_t PngToGif::Convert(const std::u16string& path, ConverterHandle&) {
  outputPath = path;
  return 0;
}

}  // namespace gifapi
