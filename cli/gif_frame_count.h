#pragma once
// The number of images in a GIF file gifconv has just written: one per input
// image the library could read.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace gifconv {

// Nothing when the file is not a whole GIF stream.
std::optional<size_t> CountGifFrames(const std::filesystem::path& gif);

}  // namespace gifconv
