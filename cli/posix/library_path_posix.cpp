/*
 * Turns a path's bytes into UTF-16 without failing: well-formed UTF-8 is decoded, and each byte
 * that is not becomes a lone low surrogate. Decoding yields surrogates only in pairs, so the two
 * cases stay distinct and no byte is lost.
 */
#include <cstdint>

#include "library_path.h"

namespace gifconv {

std::u16string LibraryPath(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  const auto at = [&](size_t k) { return static_cast<uint8_t>(bytes[i + k]); };
  // The bound is tested first, so a sequence cut off at the end is escaped, not read past.
  const auto follows = [&](size_t k) { return i + k < bytes.size() && (at(k) & 0xC0) == 0x80; };
  while (i < bytes.size()) {
    const uint8_t b = at(0);
    uint32_t c = 0;
    size_t length = 0;  // 0: not valid UTF-8 here
    if (b < 0x80) {
      c = b;
      length = 1;
    } else if ((b & 0xE0) == 0xC0 && follows(1)) {
      c = ((b & 0x1Fu) << 6) | (at(1) & 0x3Fu);
      // Overlong forms are refused: C0 AF would give 0x2F, so it becomes DCC0 DCAF.
      length = c >= 0x80 ? 2 : 0;
    } else if ((b & 0xF0) == 0xE0 && follows(1) && follows(2)) {
      c = ((b & 0x0Fu) << 12) | ((at(1) & 0x3Fu) << 6) | (at(2) & 0x3Fu);
      length = c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? 3 : 0;
    } else if ((b & 0xF8) == 0xF0 && follows(1) && follows(2) && follows(3)) {
      c = ((b & 0x07u) << 18) | ((at(1) & 0x3Fu) << 12) | ((at(2) & 0x3Fu) << 6) | (at(3) & 0x3Fu);
      length = c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
    }
    if (length == 0) {
      out += static_cast<char16_t>(0xDC00 + b);
      // One byte only, since the next may start a valid sequence.
      ++i;
      continue;
    }
    i += length;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, giving D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace gifconv
