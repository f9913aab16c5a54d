/*
 * Converts between UTF-16 and UTF-8 so that file names made of arbitrary bytes survive the trip.
 * Utf8ToUtf16 turns each byte it cannot decode into a lone low surrogate, and Utf16ToUtf8 turns
 * that surrogate back into the byte. SurrogatesArePaired lets a caller check text first, since
 * Utf16ToUtf8 reports no failure.
 */
#include "platform/utf.h"

#include <cstdint>

namespace gifapi::platform {
namespace {

bool IsHigh(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsByteEscape(uint32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

}  // namespace

bool SurrogatesArePaired(std::u16string_view text, bool byteEscapes) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      // Steps over the low half, which would otherwise be met alone and refused.
      ++i;
    } else if ((IsHigh(c) || IsLow(c)) && !(byteEscapes && IsByteEscape(c))) {
      return false;
    }
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Pairs are tested before escapes, so a low half in DC80..DCFF that follows a high one belongs
    // to the pair. For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsByteEscape(c)) {
      out += static_cast<char>(c & 0xFF);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Anything that is not valid UTF-8 is taken one byte at a time, each
    // as its escape.
    uint32_t c = 0xDC00 + b0;
    size_t len = 1;
    // The bounds test makes a sequence cut off by the end of the text fail its branch, so its
    // bytes are escaped.
    auto cont = [&](size_t k) {
      return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k]) & 0x3F); };
    if (b0 < 0x80) {
      c = b0;
    } else if ((b0 & 0xE0) == 0xC0 && cont(1)) {
      c = ((b0 & 0x1Fu) << 6) | bits(1);
      len = 2;
      // C1 81 would give 0x41, which one byte already encodes; accepting it would lose the two
      // original bytes on the way back.
      if (c < 0x80) len = 0;
    } else if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
      c = ((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
      len = 3;
      if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) len = 0;
    } else if ((b0 & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
      c = ((b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      len = 4;
      if (c < 0x10000 || c > 0x10FFFF) len = 0;
    }
    if (len == 0) {  // overlong, a surrogate's code or beyond U+10FFFF
      // Only the lead byte is consumed; the continuation bytes match no branch on later turns, so
      // ED A0 80 becomes DCED DCA0 DC80.
      c = 0xDC00 + b0;
      len = 1;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace gifapi::platform
