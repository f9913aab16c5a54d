#pragma once
// UTF-16 <-> UTF-8 at the file-system boundary.

#include <string>
#include <string_view>

namespace gifapi::platform {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace gifapi::platform
