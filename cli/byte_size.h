#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gifconv {

// "8M", "500k", "1500000": bytes (k = 1000, M = 1000000); nothing when the
// text is not such a size, is below 1024 bytes or above the library's limit.
std::optional<int64_t> ParseByteSize(const std::string& text);

}  // namespace gifconv
