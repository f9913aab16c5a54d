#include "conversion_checks.h"

#include <fstream>
#include <random>
#include <system_error>

#include "gif_frame_count.h"
#include "input_list.h"
#include "media_size.h"
#include "option_table.h"

namespace gifconv {
namespace fs = std::filesystem;

namespace {

std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Built by appending: GCC 12 warns falsely about "'" + string.
std::string Quoted(const fs::path& p) {
  std::string quoted(1, '\'');
  quoted += Utf8Of(p);
  quoted += '\'';
  return quoted;
}

// True when a file can be created (and is removed again) in `folder`.
bool CanCreateFileIn(const fs::path& folder) {
  std::random_device seed;
  const fs::path probe = folder / ("gifconv-probe-" + std::to_string(seed()));
  {
    std::ofstream out(probe, std::ios::binary);
    if (!out) return false;
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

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
             std::to_string(crop->x) + ":" + std::to_string(crop->y) + " lies outside " + Quoted(sizing) + " (" +
             SizeText(last->width, last->height) + ")";
    }
  }
  // The sizes of a crop or a box the library checks itself.
  if (options.height || options.crop) return {};
  const int64_t height = width * last->height / last->width;
  if (height <= 0)
    return "--width " + std::to_string(width) + " is too small for " + Quoted(sizing) + " (" +
           SizeText(last->width, last->height) + "): the height would be 0 pixels";
  if (!area) return {};
  // A video's frames are scaled when the width differs; a sequence's images
  // all are unless the output is the last image's own size.
  if (video ? width == last->width : (width == last->width && height == last->height)) return {};
  for (const fs::path& input : inputs) {
    const std::optional<MediaSize> size = input == sizing ? last : ShownSize(input);
    if (!size) continue;
    if (width > size->width || height > size->height)
      return "--filter area only shrinks, but " + Quoted(input) + " (" + SizeText(size->width, size->height) +
             ") would be enlarged to " + SizeText(width, height) +
             "; choose a smaller --width, --keep-size or another filter";
  }
  return {};
}

std::string SkippedImagesWarning(const std::vector<fs::path>& inputs, const fs::path& gif) {
  const std::optional<size_t> frames = CountGifFrames(gif);
  if (!frames || *frames >= inputs.size()) return {};
  const size_t missing = inputs.size() - *frames;
  std::vector<fs::path> suspects;
  for (const fs::path& input : inputs)
    if (!LooksLikeReadableImage(input)) suspects.push_back(input);
  std::string text = "warning: " + std::to_string(missing) + " of " + std::to_string(inputs.size()) +
                     (inputs.size() == 1 ? " image" : " images") + " could not be read and " +
                     (missing == 1 ? "is" : "are") + " not in the GIF";
  if (!suspects.empty() && suspects.size() <= missing) {
    text += ":";
    for (const fs::path& s : suspects) text += "\n  " + Utf8Of(s);
  }
  return text;
}

std::string FailureReason(const std::vector<fs::path>& inputs, bool video) {
  if (inputs.empty()) return "no input";
  if (video) {
    const fs::path& clip = inputs.front();
    const fs::path folder = clip.has_parent_path() ? clip.parent_path() : fs::path(".");
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (!CanCreateFileIn(folder) && (ec || !CanCreateFileIn(temp)))
      return "no folder can hold the staging files: nothing can be created beside the video (" + Quoted(folder) +
             ") or in the temporary folder" + (ec ? std::string() : " (" + Quoted(temp) + ")");
    return "the video " + Quoted(clip) +
           " could not be read (not a video, damaged, or in a format this build cannot decode)";
  }
  bool anyReadable = false;
  for (const fs::path& input : inputs) anyReadable = anyReadable || LooksLikeReadableImage(input);
  if (!anyReadable)
    return inputs.size() == 1 ? "the image " + Quoted(inputs.front()) + " could not be read"
                              : "none of the " + std::to_string(inputs.size()) + " images could be read";
  return "no input image could be read or the GIF could not be written";
}

}  // namespace gifconv
