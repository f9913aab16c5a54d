/*
 * Parses the edit options' texts into integers without floating point. Split cuts a text at its
 * colons, Digits reads a bounded whole number, and Decimal builds on Digits to give thousandths,
 * which serve as milliseconds for times and as the unit for a speed. A part that does not parse
 * makes the whole value empty.
 */
#include "edit_arguments.h"

#include <vector>

#include "option_table.h"

namespace gifconv {
namespace {

// Digits only, as a number no larger than `most`.
std::optional<int64_t> Digits(const std::string& text, int64_t most) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The limit is tested after each digit, so a long run of digits ends early and cannot overflow
    // the value.
    value = value * 10 + (c - '0');
    if (value > most) return std::nullopt;
  }
  return value;
}

// "N" or "N.FFF" as thousandths of N, no larger than `most` thousandths.
std::optional<int64_t> Decimal(const std::string& text, int64_t most) {
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  // A lone "." is refused, while ".5" and "5." both pass.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  const std::optional<int64_t> units = whole.empty() ? std::optional<int64_t>(0) : Digits(whole, most / 1000);
  if (!units) return std::nullopt;
  // Any number of fraction digits; only the first three count.
  for (const char c : fraction)
    if (c < '0' || c > '9') return std::nullopt;
  // Pads or cuts to three digits: "5" becomes "500" and "1239" becomes "123", so "1.5" gives 1 *
  // 1000 + 500 = 1500.
  fraction.resize(3, '0');
  const int64_t value = *units * 1000 + *Digits(fraction, 999);
  if (value > most) return std::nullopt;
  return value;
}

// Gives at least one part, also for an empty text, so back() is valid on the result. Empty parts
// are kept: "1::2" has three, and Digits then refuses the middle one.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

}  // namespace

std::optional<int32_t> ParseTimeMs(const std::string& text) {
  const int64_t most = table::kTimeMsLimit.high;
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() > 3) return std::nullopt;
  // Seconds standing alone may run up to the limit; after a colon they stop at 59.999.
  std::optional<int64_t> ms = Decimal(parts.back(), parts.size() == 1 ? most : 59'999);
  if (!ms) return std::nullopt;
  int64_t total = *ms;
  // Walks leftwards from the minutes to the hours. "1:02:03.5" adds 3500 + 2 * 60000 + 1 * 3600000
  // = 3723500.
  for (size_t i = parts.size() - 1, scale = 60'000; i-- > 0; scale *= 60) {
    // Minutes below 60 when hours stand before them.
    const std::optional<int64_t> n = Digits(parts[i], i == 0 ? most / static_cast<int64_t>(scale) : 59);
    if (!n) return std::nullopt;
    total += *n * static_cast<int64_t>(scale);
  }
  // Parts that each keep within their own bound can still add up to more than the limit.
  if (total > most) return std::nullopt;
  return static_cast<int32_t>(total);
}

std::optional<int32_t> ParseThousandths(const std::string& text) {
  const std::optional<int64_t> value = Decimal(text, INT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<CropArgument> ParseCrop(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ':');
  if (parts.size() != 4) return std::nullopt;
  int32_t values[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const std::optional<int64_t> n = Digits(parts[i], table::kCropLimit.high);
    // The first two parts are the width and height, which must be at least 1; the offsets after
    // them may be 0.
    if (!n || (i < 2 && *n < 1)) return std::nullopt;
    values[i] = static_cast<int32_t>(*n);
  }
  return CropArgument{values[0], values[1], values[2], values[3]};
}

}  // namespace gifconv
