#include "output_size.h"

#include <algorithm>

#include "option_table.h"

namespace gifconv {
namespace fs = std::filesystem;

namespace {

// The picture the output follows: the video, or the last image (the
// canvas), cropped when a crop is set.
std::optional<MediaSize> Picture(const Options& o, const std::optional<MediaSize>& shown) {
  if (!shown) return std::nullopt;
  if (o.crop) return MediaSize{o.crop->width, o.crop->height};
  return shown;
}

// `size` fitted into a box; a side of 0 follows the other (as the library
// fits: the quotient truncated, at least 1 pixel).
MediaSize FitInBox(MediaSize size, int64_t boxWidth, int64_t boxHeight) {
  if (boxHeight <= 0) return {boxWidth, boxWidth * size.height / size.width};
  if (boxWidth <= 0) return {std::max<int64_t>(boxHeight * size.width / size.height, 1), boxHeight};
  if (boxWidth * size.height <= boxHeight * size.width)
    return {boxWidth, std::max<int64_t>(boxWidth * size.height / size.width, 1)};
  return {std::max<int64_t>(boxHeight * size.width / size.height, 1), boxHeight};
}

}  // namespace

std::optional<int32_t> DefaultWidth(const Options& o, const std::vector<fs::path>& inputs, bool video) {
  if (inputs.empty()) return std::nullopt;
  const fs::path& sizing = video ? inputs.front() : inputs.back();
  const std::optional<MediaSize> canvas = Picture(o, ShownSize(sizing));
  if (!canvas || canvas->width <= 0 || canvas->height <= 0) return std::nullopt;
  int64_t width = std::min<int64_t>(table::kDefaultWidth, canvas->width);
  if (!video && !o.crop) {
    // An image is not enlarged when the canvas is no wider than it, or no
    // taller: floor(W * canvas height / canvas width) <= its height.
    for (const fs::path& input : inputs) {
      if (input == sizing) continue;
      const std::optional<MediaSize> size = ShownSize(input);
      if (!size) continue;
      const int64_t tallest = ((size->height + 1) * canvas->width - 1) / canvas->height;
      width = std::min(width, std::max(size->width, tallest));
    }
  }
  return static_cast<int32_t>(std::max<int64_t>(width, 1));
}

Options WithDefaultWidth(const Options& options, const std::vector<fs::path>& inputs, bool video) {
  Options o = options;
  if (!o.width && !o.height && !o.keepSize) o.width = DefaultWidth(o, inputs, video);
  return o;
}

std::optional<MediaSize> OutputFrameSize(const Options& o, const std::vector<fs::path>& inputs, bool video) {
  if (inputs.empty()) return std::nullopt;
  const std::optional<MediaSize> picture = Picture(o, ShownSize(video ? inputs.front() : inputs.back()));
  if (!picture || picture->width <= 0 || picture->height <= 0) return std::nullopt;
  if (o.keepSize) return picture;
  return FitInBox(*picture, o.width ? *o.width : o.height ? 0 : table::kDefaultWidth, o.height.value_or(0));
}

std::string LargeOutputWarning(const Options& options, const std::vector<fs::path>& inputs, bool video) {
  const std::optional<MediaSize> size = OutputFrameSize(options, inputs, video);
  if (!size || size->width * size->height <= table::kLargeFramePixels) return {};
  const int64_t megapixels = (size->width * size->height + 500'000) / 1'000'000;
  return "warning: each frame of the GIF will be " + std::to_string(size->width) + "x" + std::to_string(size->height) +
         " (" + std::to_string(megapixels) + " megapixels): the conversion may take long and need much memory and disk";
}

}  // namespace gifconv
