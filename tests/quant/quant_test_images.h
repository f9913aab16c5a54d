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

// A screen: flat panels of a few colours, one-pixel strokes like text, a
// shaded title bar and a photo-like noisy window, packed rows.
inline std::vector<uint32_t> ScreenImage(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 random(seed);
  const uint32_t panels[] = {Argb(255, 255, 255, 255), Argb(255, 240, 240, 240), Argb(255, 30, 30, 30),
                             Argb(255, 0, 120, 215)};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t p = panels[(x / 23 + y / 17) % 4];
      if (y < height / 8) p = Argb(255, 60 + y, 60 + y, 90 + y);
      if ((y % 9 == 4 || x % 7 == 3) && random() % 3 == 0) p = panels[2 - (x / 23 + y / 17) % 2];
      if (x > width / 2 && y > height / 2) p = 0xFF000000u | (static_cast<uint32_t>(random()) & 0xFFFFFF);
      pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = p;
    }
  }
  return pixels;
}

}  // namespace gifapi::test
