#include "source/load_image_file.h"

namespace gifapi {

// Placeholder until the image loader lands.
bool LoadImageFile(const std::u16string&, ArgbBuffer& buffer) {
  buffer.Reset();
  return false;
}

}  // namespace gifapi
