/*
 * Keeps the decoders' pixel limit in one atomic, which any thread may read while another lowers
 * it; a limit of 0 or less becomes 1.
 */
#include <algorithm>
#include <atomic>

#include "platform/image_decoder.h"

namespace gifapi::platform {
namespace {

std::atomic<int64_t> gMaxImagePixels{kMaxPixelCount};

}  // namespace

void SetImageDecoderPixelLimit(int64_t maxPixels) {
  gMaxImagePixels = std::clamp<int64_t>(maxPixels, 1, kMaxPixelCount);
}

int64_t ImageDecoderPixelLimit() { return gMaxImagePixels.load(); }

bool ImageSizeIsAllowed(int64_t width, int64_t height) {
  // The product is formed only for sizes SizeIsAllowed has passed.
  return SizeIsAllowed(width, height) && width * height <= gMaxImagePixels.load();
}

}  // namespace gifapi::platform
