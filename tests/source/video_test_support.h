#pragma once
// Shared pieces of the video reading tests: a host with fixed options that
// records its checkpoints, and a reader of staged PNG files.

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "source/video_host.h"

namespace gifapi::test {

struct CheckpointCall {
  int32_t step, totalStep, progress, total;
  bool operator==(const CheckpointCall&) const = default;
};

class FixedHost final : public VideoHost {
 public:
  FrameOptions options;
  std::vector<CheckpointCall> checkpoints;
  int stopAt = -1;  // the checkpoint (counted from 0) that answers stop

  bool Checkpoint(int32_t step, int32_t totalStep, int32_t progress, int32_t total) override {
    checkpoints.push_back({step, totalStep, progress, total});
    return static_cast<int>(checkpoints.size()) - 1 != stopAt;
  }
  FrameOptions Options() const override { return options; }
};

struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // R, G, B per pixel
};

inline std::optional<RgbImage> ReadPngRgb(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

}  // namespace gifapi::test
