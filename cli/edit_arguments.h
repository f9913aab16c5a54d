#pragma once
// The values of gifconv's edit options: times, a speed and a crop.

#include <cstdint>
#include <optional>
#include <string>

namespace gifconv {

// Milliseconds for "SECONDS[.FRACTION]" or "[HH:]MM:SS[.FRACTION]" (minutes
// and seconds below 60 after a colon); digits beyond the millisecond are
// dropped. Nothing for anything else or a time past the table's limit.
std::optional<int32_t> ParseTimeMs(const std::string& text);

// Thousandths for a decimal number ("2", "0.5", "1.25"); digits beyond the
// thousandth are dropped. Nothing for anything else.
std::optional<int32_t> ParseThousandths(const std::string& text);

struct CropArgument {
  int32_t width = 0, height = 0, x = 0, y = 0;
};
// "W:H:X:Y", whole numbers, the sides at least 1.
std::optional<CropArgument> ParseCrop(const std::string& text);

}  // namespace gifconv
