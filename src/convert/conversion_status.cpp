/*
 * Builds the failures shared by the converters, with the path or sizes written into the message
 * where there are any.
 */
#include "convert/conversion_status.h"

#include <string>

#include "platform/utf.h"

namespace gifapi {

Status StoppedByHost() { return Status(ErrorCode::kStopped); }

// The path is converted because a Status message is UTF-8.
Status CannotRead(const std::u16string& path) {
  return Status(ErrorCode::kInputUnreadable, "cannot read " + platform::Utf16ToUtf8(path));
}

// Modes 12 and 13 are the area filters. One larger side is enough to refuse: 100x50 to 100x60
// fails, while an equal size passes.
Status AreaFilterFits(int32_t mode, int64_t width, int64_t height, int64_t outWidth, int64_t outHeight,
                      const std::string& what) {
  const bool area = mode == 12 || mode == 13;
  if (!area || (outWidth <= width && outHeight <= height)) return Status::Ok();
  const auto size = [](int64_t w, int64_t h) { return std::to_string(w) + "x" + std::to_string(h); };
  return Status(ErrorCode::kAreaFilterEnlarges, "the area filter only shrinks, but " + what + " (" +
                                                    size(width, height) + ") would be enlarged to " +
                                                    size(outWidth, outHeight));
}

Status OutputTooLarge() { return Status(ErrorCode::kTooLarge, "no GIF screen or frame buffer can hold the output"); }

}  // namespace gifapi
