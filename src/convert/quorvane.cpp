#include "convert/quorvane.h"

namespace gifapi {

Quorvane::~Quorvane() = default;

// Not built yet: the video reader and driver arrive with their own change.
bool Quorvane::OpenVideo(const std::u16string& path) {
  inputPath = path;
  return false;
}

int32_t Quorvane::Convert(const std::u16string& path, ConverterHandle&) {
  outputPath = path;
  return 0;
}

}  // namespace gifapi
