#include "convert/conversion_status.h"

#include "platform/utf.h"

namespace gifapi {

Status StoppedByHost() { return Status(ErrorCode::kStopped); }

Status CannotRead(const std::u16string& path) {
  return Status(ErrorCode::kInputUnreadable, "cannot read " + platform::Utf16ToUtf8(path));
}

Status OutputTooLarge() { return Status(ErrorCode::kTooLarge, "no GIF screen or frame buffer can hold the output"); }

}  // namespace gifapi
