#pragma once
// UTF-16 paths as the Win32 calls take them.

#include <string>

namespace gifapi::platform {

// The path as a wide string, unchanged.
std::wstring WideString(const std::u16string& path);

// The path for the Win32 file calls. Paths that reach the classic limits
// (260 code units for a file, 248 for a folder) are made absolute and given
// the "\\?\" prefix (or "\\?\UNC\" for a share), which lifts the limits;
// shorter paths are passed on as they are, so relative paths and the usual
// forms keep their meaning.
std::wstring Win32Path(const std::u16string& path);

}  // namespace gifapi::platform
