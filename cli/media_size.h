#pragma once
// The size a picture or a video is shown at, read from its header without
// decoding it, for the checks gifconv makes before a conversion starts.
// Known for PNG, JPEG (with its Exif orientation), BMP, TIFF, GIF, WebP,
// MP4/MOV and 3GP, HEIF (HEIC photos, with their crop and rotation),
// Matroska/WebM, AVI and ASF (.wmv); anything else is simply not known.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace gifconv {

struct MediaSize {
  int64_t width = 0;
  int64_t height = 0;
};

std::optional<MediaSize> ShownSize(const std::filesystem::path& input);

}  // namespace gifconv
