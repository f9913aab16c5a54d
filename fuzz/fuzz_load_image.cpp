// Arbitrary bytes through LoadImageFile, written to a file first so that they
// take the path real input takes. A decoded image must be packed and
// premultiplied (no colour byte above its alpha).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/platform_services.h"
#include "platform/utf.h"
#include "source/load_image_file.h"

namespace {

// One input file per process (parallel fuzzing jobs run side by side),
// removed when the process ends.
class InputPath {
 public:
  InputPath() {
    gifapi::platform::StartServices();
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("gifapi-fuzz-load-image-" + std::to_string(random()) + ".bin");
    path16_ = gifapi::platform::Utf8ToUtf16(path_.string());
  }
  ~InputPath() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  const std::u16string& path16() const { return path16_; }

 private:
  std::filesystem::path path_;
  std::u16string path16_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputPath input;
  {
    std::ofstream out(input.path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  gifapi::ArgbBuffer image = gifapi::ArgbBuffer::Allocate(1, 1);
  if (!gifapi::LoadImageFile(input.path16(), image)) {
    if (image.pixels) std::abort();
    return 0;
  }
  if (!image.pixels || !gifapi::SizeIsAllowed(image.width, image.height) || image.stride != image.width * 4)
    std::abort();
  const auto* bytes = reinterpret_cast<const uint8_t*>(image.pixels.get());
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < count; ++i, bytes += 4) {
    if (bytes[0] > bytes[3] || bytes[1] > bytes[3] || bytes[2] > bytes[3]) std::abort();
  }
  return 0;
}
