#pragma once
// Seeded synthetic frames for the histogram and remapping tests.

#include <cstdint>
#include <random>
#include <vector>

namespace gifapi::test {

inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Smooth gradients, a band of noise and hard-edged blocks, so every part of
// the contrast map is exercised. Rows are `stridePixels` apart (>= width);
// the padding holds junk that must never be read as pixels.
inline std::vector<uint32_t> MixedImage(int32_t width, int32_t height, int32_t stridePixels, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(static_cast<size_t>(stridePixels) * static_cast<size_t>(height), 0xDEADBEEF);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p;
      if ((x / 5 + y / 3) % 4 == 0) {
        p = static_cast<uint32_t>(random());  // noise, any alpha
      } else if ((x / 4) % 3 == 0) {
        p = Argb(255, (x * 37) & 0xFF, (y * 53) & 0xFF, ((x ^ y) * 16) & 0xFF);  // edges
      } else {
        p = Argb(255 - (y * 7) % 64, (x * 3) & 0xFF, (y * 2) & 0xFF, 128);  // gradient
      }
      pixels[static_cast<size_t>(y) * static_cast<size_t>(stridePixels) + static_cast<size_t>(x)] = p;
    }
  }
  return pixels;
}

}  // namespace gifapi::test
