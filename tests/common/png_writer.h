#pragma once
// Writes small PNG fixtures with libpng.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace gifapi::test {

// rgba: width * height * 4 bytes (R, G, B, A), row-major. With `alpha`
// false the alpha bytes are dropped and an 8-bit RGB file is written.
bool WritePng(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgba,
              bool alpha = true);

}  // namespace gifapi::test
