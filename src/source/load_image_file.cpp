#include "source/load_image_file.h"

#include "platform/image_decoder.h"

namespace gifapi {

Status LoadImageFile(const std::u16string& path, ArgbBuffer& buffer) {
  // Freed before decoding, so that a failed load leaves no stale image.
  buffer.Reset();
  return platform::DecodeImageFile(path, buffer);
}

bool LoadsOnAnyThread() { return platform::DecodesOnAnyThread(); }

}  // namespace gifapi
