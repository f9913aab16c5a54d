#pragma once
// Paths as the library takes them: UTF-16. Linux names are bytes; a byte
// that is not part of valid UTF-8 travels as U+DC80..U+DCFF (byte 0xXY as
// U+DCXY), which the library turns back into the same byte, so every file
// name converts.

#include <filesystem>
#include <string>

namespace gifconv {

std::u16string LibraryPath(const std::filesystem::path& path);

}  // namespace gifconv
