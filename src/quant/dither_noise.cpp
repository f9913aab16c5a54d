/*
 * Fills a noise row from a fixed seed, each channel within half of 1/255 either side of zero,
 * alpha drawn last.
 */
#include "quant/dither_noise.h"

#include <random>

namespace gifapi {

void SeedNoiseRow(std::vector<FloatPixel>& row) {
  std::mt19937 generator(12345);
  auto next = [&] {
    const double u = static_cast<double>(generator());
    return static_cast<float>((u * (1.0 / 4294967295.0) - 0.5) / 255.0);
  };
  for (FloatPixel& e : row) {
    e.r = next();
    e.g = next();
    e.b = next();
    e.a = next();
  }
}

}  // namespace gifapi
