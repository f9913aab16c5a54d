// Arbitrary bytes through LoadImageFile, written to a file first so that they
// take the path real input takes. A decoded image must be packed and
// premultiplied (no colour byte above its alpha).
#include <cstdint>
#include <cstdlib>

#include "fuzz_input_file.h"
#include "platform/image_decoder.h"
#include "platform/platform_services.h"
#include "source/load_image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures of at most 2^20 pixels: a few bytes can claim a legal picture of
  // 2^28, seconds of decoding each, and the campaign would spend its time there.
  static const bool started =
      (gifapi::platform::StartServices(), gifapi::platform::SetImageDecoderPixelLimit(int64_t{1} << 20), true);
  static FuzzInputFile input;
  (void)started;
  gifapi::ArgbBuffer image = gifapi::ArgbBuffer::Allocate(1, 1);
  if (!gifapi::LoadImageFile(input.Hold(data, size), image).ok()) {
    if (image.pixels) std::abort();
    return 0;
  }
  if (!image.pixels || !gifapi::platform::ImageSizeIsAllowed(image.width, image.height) ||
      image.stride != image.width * 4)
    std::abort();
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.pixels.get());
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; ++i, bytes += 4) {
    if (bytes[0] > bytes[3] || bytes[1] > bytes[3] || bytes[2] > bytes[3]) std::abort();
  }
  return 0;
}
