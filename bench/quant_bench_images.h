#pragma once
// Seeded frames that look like video for the quantizer benchmarks: smooth
// gradients, a film-grain texture, and hard-edged shapes moving with `frame`.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace gifapi::bench {

inline std::vector<uint32_t> VideoLikeFrame(int width, int height, int frame, uint32_t seed = 1) {
  std::mt19937 random(seed + static_cast<uint32_t>(frame) * 7919u);
  std::uniform_int_distribution<int> grain(-6, 6);
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  const double t = frame * 0.05;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double r = 128 + 100 * std::sin(3.1 * u + t) * std::cos(2.3 * v);
      double g = 120 + 90 * std::sin(2.0 * v + 1.7 * u - t);
      double b = 110 + 80 * std::cos(4.0 * u * v + t);
      // A bright disc and a dark bar with hard edges.
      const double dx = u - 0.3 - 0.2 * std::sin(t), dy = v - 0.5;
      if (dx * dx + dy * dy < 0.02) r = 240, g = 200 + 30 * v, b = 60;
      if (std::fabs(u - 0.7 - 0.1 * std::cos(t)) < 0.04) r *= 0.2, g *= 0.2, b *= 0.3;
      // Grain, stronger in the lower half (a busy texture).
      const int n = grain(random) * (y > height / 2 ? 2 : 1);
      auto clamp = [](double c) { return static_cast<uint32_t>(c < 0 ? 0 : (c > 255 ? 255 : c)); };
      pixels[static_cast<size_t>(y) * width + x] = 0xFF000000u | clamp(r + n) << 16 | clamp(g + n) << 8 | clamp(b + n);
    }
  }
  return pixels;
}

// A screen recording's frame: flat window areas in a few colours, crossed
// by thin strokes of text, so most pixels continue a run of their colour.
inline std::vector<uint32_t> ScreenLikeFrame(int width, int height, int frame) {
  const uint32_t areas[] = {0xFFF0F0F0u, 0xFF2B2B2Bu, 0xFF3C78D8u, 0xFFFFFFFFu};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = areas[(x * 3 / width + (y * 2 / height) * 2) & 3];
      // Strokes: short dark dashes on every eighth row band, moving with the frame.
      if (y % 8 < 2 && (x + frame * 3) % 7 < 3) p = 0xFF101010u + static_cast<uint32_t>((x / 7) % 5) * 0x00202020u;
      pixels[static_cast<size_t>(y) * width + x] = p;
    }
  }
  return pixels;
}

}  // namespace gifapi::bench
