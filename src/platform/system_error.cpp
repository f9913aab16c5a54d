/*
 * Builds the "path: what" message of a failure status; the errno form adds the system's text and
 * may override the caller's code.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <system_error>

#include "platform/utf.h"

namespace gifapi::platform {

Status FileStatus(ErrorCode code, const std::u16string& path, std::string_view what) {
  std::string message = Utf16ToUtf8(path);
  message += ": ";
  message += what;
  return Status(code, std::move(message));
}

bool IsExhaustion(int error) { return error == ENOMEM || error == EMFILE || error == ENFILE; }

Status ErrnoStatus(int error, ErrorCode code, const std::u16string& path, std::string_view what) {
  std::string message = Utf16ToUtf8(path);
  message += ": ";
  message += what;
  // An error of 0 leaves the message without a system text in parentheses.
  if (error != 0) {
    message += " (";
    message += std::generic_category().message(error);
    message += ')';
  }
  // EMFILE passed with kCannotWrite gives kOutOfMemory, and the status still carries EMFILE.
  return Status(IsExhaustion(error) ? ErrorCode::kOutOfMemory : code, std::move(message), error);
}

}  // namespace gifapi::platform
