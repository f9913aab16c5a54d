#pragma once
// The output size gifconv settles before a conversion starts, from the
// sizes in the inputs' headers: the default width, which never enlarges,
// and a warning when a frame would be huge.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "media_size.h"
#include "options.h"

namespace gifconv {

// The width asked for when none is given (and neither --height nor
// --keep-size decides): 540, or less where 540 would enlarge. A video: its
// own (cropped) width. Still images, whose canvas follows the last one: the
// largest width up to 540 at which no image is enlarged to fit the canvas.
// Unset when no size is known (the library's 540 then holds).
std::optional<int32_t> DefaultWidth(const Options& options, const std::vector<std::filesystem::path>& inputs,
                                    bool video);

// The options with the default width filled in where it applies.
Options WithDefaultWidth(const Options& options, const std::vector<std::filesystem::path>& inputs, bool video);

// A frame of the size the options give, when the inputs' sizes are known.
std::optional<MediaSize> OutputFrameSize(const Options& options, const std::vector<std::filesystem::path>& inputs,
                                         bool video);

// "warning: ..." when a frame would be above 16 megapixels; empty otherwise.
std::string LargeOutputWarning(const Options& options, const std::vector<std::filesystem::path>& inputs, bool video);

}  // namespace gifconv
