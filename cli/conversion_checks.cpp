#include "conversion_checks.h"

#include "input_list.h"
#include "media_size.h"
#include "option_table.h"

namespace gifconv {
namespace fs = std::filesystem;

namespace {

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

std::string CheckSizes(const Options& options, const std::vector<fs::path>& inputs, bool video) {
  if (inputs.empty()) return {};
  if (options.keepSize && !options.crop) return {};
  const int64_t width = options.width.value_or(table::kDefaultWidth);
  // The area filter in either of its forms.
  const int32_t areaMode = *FilterMode("area", true);
  const bool area = options.filter && (*options.filter == areaMode || *options.filter == areaMode + 1);

  // The output size follows the video, or the last image of the sequence.
  const fs::path& sizing = video ? inputs.front() : inputs.back();
  const std::optional<MediaSize> last = ShownSize(sizing);
  if (!last) return {};
  if (const std::optional<CropArgument>& crop = options.crop) {
    if (int64_t{crop->x} + crop->width > last->width || int64_t{crop->y} + crop->height > last->height) {
      return "--crop " + std::to_string(crop->width) + ":" + std::to_string(crop->height) + ":" +
             std::to_string(crop->x) + ":" + std::to_string(crop->y) + " lies outside " + QuotedPath(sizing) + " (" +
             SizeText(last->width, last->height) + ")";
    }
  }
  // The sizes of a crop or a box the library checks itself.
  if (options.height || options.crop) return {};
  const int64_t height = width * last->height / last->width;
  if (height <= 0)
    return "--width " + std::to_string(width) + " is too small for " + QuotedPath(sizing) + " (" +
           SizeText(last->width, last->height) + "): the height would be 0 pixels";
  if (!area) return {};
  // A video's frames are scaled when the width differs; a sequence's images
  // all are unless the output is the last image's own size.
  if (video ? width == last->width : (width == last->width && height == last->height)) return {};
  for (const fs::path& input : inputs) {
    const std::optional<MediaSize> size = input == sizing ? last : ShownSize(input);
    if (!size) continue;
    if (width > size->width || height > size->height)
      return "--filter area only shrinks, but " + QuotedPath(input) + " (" + SizeText(size->width, size->height) +
             ") would be enlarged to " + SizeText(width, height) +
             "; choose a smaller --width, --keep-size or another filter";
  }
  return {};
}

}  // namespace gifconv
