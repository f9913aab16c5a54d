#pragma once
// UTF-16 <-> UTF-8 at the file-system boundary. Linux file names are bytes:
// a byte that is not part of valid UTF-8 is carried in UTF-16 as the lone
// surrogate U+DC80..U+DCFF (byte 0xXY <-> U+DCXY, the surrogate-escape
// convention), so every name round-trips.

#include <string>
#include <string_view>

namespace gifapi::platform {

// Escapes become their bytes again; any other unpaired surrogate becomes
// U+FFFD (PathIsRepresentable refuses such paths before they get here).
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// No unpaired surrogate, apart from byte escapes when `byteEscapes` is set.
bool SurrogatesArePaired(std::u16string_view text, bool byteEscapes);

}  // namespace gifapi::platform
