#include "platform/heif_signature.h"

#include <cstring>

namespace gifapi::platform {

bool IsHeifImage(const uint8_t* head, size_t size) {
  if (size < kHeifSignatureSize || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  // Still images and image sequences of HEVC and of the generic image brands;
  // MP4 and QuickTime brands (a video) are not among them.
  static constexpr char kBrands[][5] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
  for (const char* brand : kBrands) {
    if (std::memcmp(head + 8, brand, 4) == 0) return true;
  }
  return false;
}

}  // namespace gifapi::platform
