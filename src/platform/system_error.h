#pragma once
// Statuses for failed platform calls, each naming the file concerned (UTF-8).

#include <string>
#include <string_view>

#include "common/status.h"

namespace gifapi::platform {

// "path: what".
Status FileStatus(ErrorCode code, const std::u16string& path, std::string_view what);

// A failed call's errno: memory or descriptors running out (ENOMEM, EMFILE,
// ENFILE) is kOutOfMemory whatever `code` says. The message is
// "path: what (the system's text)"; the status carries `error`.
Status ErrnoStatus(int error, ErrorCode code, const std::u16string& path, std::string_view what);

// ENOMEM, EMFILE or ENFILE.
bool IsExhaustion(int error);

}  // namespace gifapi::platform
