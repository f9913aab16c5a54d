/*
 * Judges trim and crop options and words the refusals. CheckEdits needs only the options, while
 * CropOutside and StartPastEnd merely build the error once a caller has found the picture or video
 * too small.
 */
#include "convert/edit_checks.h"

namespace gifapi {

std::string SecondsText(int64_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (int64_t rest = ms % 1000; rest != 0) {
    // Adding 1000 keeps the leading zeros: 12050 ms leaves 50, "1050" becomes "050", then "05",
    // giving "12.05 s". The rest is not zero here, so the trimming loop stops at a digit.
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// A duration takes precedence over an end, and the sum is made in 64 bits.
int64_t EndMs(const EditOptions& edit) {
  if (edit.durationMs > 0) return int64_t{edit.startMs} + edit.durationMs;
  return edit.endMs;
}

Status CheckEdits(const EditOptions& edit, bool video) {
  const auto invalid = [](std::string message) { return Status(ErrorCode::kInvalidArgument, std::move(message)); };
  const bool trimmed = edit.startMs > 0 || edit.endMs > 0 || edit.durationMs > 0;
  if (trimmed && !video) return invalid("a start, end or duration applies to a video only, not to still images");
  if (edit.endMs > 0 && edit.durationMs > 0) return invalid("both an end and a duration are set; give one of them");
  // An end equal to the start is refused too, as the span would be empty.
  if (edit.endMs > 0 && edit.endMs <= edit.startMs) {
    return invalid("the end (" + SecondsText(edit.endMs) + ") is not after the start (" + SecondsText(edit.startMs) +
                   ")");
  }
  const CropRect& crop = edit.crop;
  // Fails when just one side is positive; with neither set there is no crop to check.
  if ((crop.width > 0) != (crop.height > 0)) return invalid("a crop needs both a width and a height");
  return Status::Ok();
}

Status CropOutside(const CropRect& crop, int64_t width, int64_t height, const std::string& what) {
  return Status(ErrorCode::kInvalidArgument,
                "the crop " + std::to_string(crop.width) + ":" + std::to_string(crop.height) + ":" +
                    std::to_string(crop.x) + ":" + std::to_string(crop.y) + " (width:height:x:y) lies outside " + what +
                    " of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
}

Status StartPastEnd(int64_t startMs, int64_t videoMs) {
  return Status(ErrorCode::kInvalidArgument, "the start (" + SecondsText(startMs) +
                                                 ") is not before the end of the video (" + SecondsText(videoMs) + ")");
}

}  // namespace gifapi
