#include "source/load_image_file.h"

namespace gifapi {

Status LoadImageFile(const std::u16string& path, ArgbBuffer& buffer) {
  // Freed before decoding, so that a failed load leaves no stale image.
  buffer.Reset();
  return platform::DecodeImageFile(path, buffer);
}

std::optional<platform::ImageExtent> ProbeImageFileSize(const std::u16string& path) {
  return platform::ProbeImageFile(path);
}

bool LoadsOnAnyThread() { return platform::DecodesOnAnyThread(); }

}  // namespace gifapi
