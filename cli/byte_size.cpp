/*
 * Reads a whole number with an optional k or M suffix and refuses whatever falls outside the
 * accepted range.
 */
#include "byte_size.h"

#include <charconv>

namespace gifconv {

std::optional<int64_t> ParseByteSize(const std::string& text) {
  int64_t number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || number <= 0) return std::nullopt;
  int64_t unit = 1;
  const std::string suffix(ptr, end);
  if (suffix == "k" || suffix == "K") {
    unit = 1000;
  } else if (suffix == "M" || suffix == "m") {
    unit = 1000000;
  } else if (!suffix.empty()) {
    return std::nullopt;
  }
  // Dividing the limit instead of multiplying the number keeps the product from overflowing; with
  // "k" the largest number accepted is 2147482.
  if (number > (int64_t{2097151} * 1024) / unit) return std::nullopt;
  const int64_t bytes = number * unit;
  if (bytes < 1024) return std::nullopt;
  return bytes;
}

}  // namespace gifconv
