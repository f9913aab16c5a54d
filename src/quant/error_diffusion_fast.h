#pragma once
// The fast form of DiffuseError (quant/error_diffusion.h), for the same
// policies and with the same indices: every sum keeps its operands and its
// order, only work off the chain from one pixel to the next leaves the
// pixel loop.
// - Pixels are converted a row at a time through a table of v / 255.
// - The search's answers are remembered per colour (NearestMemo).
// - The pixel loop only records what each pixel passes on; the next row's
//   error is summed after it, each entry from zero as the plain form sums
//   it: the share of the pixel visited first (1/16), its own column's
//   (5/16), then the one visited after (3/16). A hole, or the space past an
//   edge, passes on -0, which leaves any sum as it is, as no addition does.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quant/error_diffusion.h"
#include "quant/nearest_memo.h"

namespace gifapi {

template <class P>
void DiffuseErrorFast(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette, const NearestMap& nearest,
                      const float* ditherMap, const P& policy) {
  constexpr bool kAlpha = P::kAlphaError;
  const ptrdiff_t w = input.width;
  const FindNearestRunFn findRun = ActiveFindNearestRun();
  uint32_t head = 0;
  NearestMemo memo;
  const auto search = [&](const FloatPixel& d) { return findRun(nearest, d, 1.0f, &head); };
  const auto find = [&](const FloatPixel& d) { return memo.Lookup(d, search); };
  const ColormapItem* entries = palette.palette.get();
  std::vector<float> colorWeightBase(palette.colors);
  for (uint32_t i = 0; i < palette.colors; ++i) colorWeightBase[i] = (entries[i].color.a + 3.0f) * 0.25f;
  float unit[256];
  for (int v = 0; v < 256; ++v) unit[v] = static_cast<float>(v) / 255.0f;

  std::vector<FloatPixel> current(static_cast<size_t>(w) + 2);
  std::vector<FloatPixel> next(static_cast<size_t>(w) + 2);
  SeedNoiseRow(current);
  constexpr FloatPixel kNothing{-0.0f, -0.0f, -0.0f, -0.0f};
  // What the pixel in column c passes on, at c + 1.
  std::vector<FloatPixel> passed(static_cast<size_t>(w) + 2, kNothing);
  std::vector<FloatPixel> source(static_cast<size_t>(w));

  bool leftToRight = true;
  for (int32_t y = 0; y < input.height; ++y) {
    const uint32_t* src = input.Row(y);
    uint8_t* out = output.pixels.get() + y * w;
    const float* levels = ditherMap ? ditherMap + y * w : nullptr;
    for (ptrdiff_t x = 0; x < w; ++x) {
      const uint32_t word = P::Word(src[x]);
      FloatPixel& s = source[static_cast<size_t>(x)];
      s.a = unit[word >> 24];
      s.r = unit[(word >> 16) & 0xFF] * s.a;
      s.g = unit[(word >> 8) & 0xFF] * s.a;
      s.b = unit[word & 0xFF] * s.a;
    }
    FloatPixel carried = current[leftToRight ? 1 : static_cast<size_t>(w)];
    for (ptrdiff_t step = 0; step < w; ++step) {
      const ptrdiff_t x = leftToRight ? step : w - 1 - step;
      const size_t onward = static_cast<size_t>(leftToRight ? x + 2 : x);
      if constexpr (P::kHoles) {
        if (policy.IsHole(src[x])) {
          out[x] = policy.holeIndex;
          passed[static_cast<size_t>(x) + 1] = kNothing;
          carried = current[onward];
          continue;
        }
      }
      float level = levels ? levels[x] : kFallbackDitherLevel;
      FloatPixel d;
      const uint32_t index = policy.Choose(source[static_cast<size_t>(x)], carried, level, d, find);
      const FloatPixel& p = entries[index].color;
      const FloatPixel raw{kAlpha ? d.a - p.a : 0.0f, d.r - p.r, d.g - p.g, d.b - p.b};
      // Both outcomes of the large-error test are weighed while it is summed.
      const bool large = raw.r * raw.r + raw.g * raw.g + raw.b * raw.b + raw.a * raw.a > kLargeError;
      const float base = colorWeightBase[index];
      const FloatPixel usual = diffusion::Weighted<kAlpha>(raw, level, base * level);
      const float reduced = level * 0.75f;
      const FloatPixel lessened = diffusion::Weighted<kAlpha>(raw, reduced, base * reduced);
      const FloatPixel toward = current[onward];
      FloatPixel carriedUsual = toward, carriedLessened = toward;
      diffusion::AddShare<kAlpha>(carriedUsual, usual, 7.0f);
      diffusion::AddShare<kAlpha>(carriedLessened, lessened, 7.0f);
      passed[static_cast<size_t>(x) + 1] = large ? lessened : usual;
      carried = large ? carriedLessened : carriedUsual;
      out[x] = static_cast<uint8_t>(index);
    }
    // Column c's entry is c + 1; the pixel visited before it sits at c
    // (left to right) or c + 2.
    const FloatPixel* first = passed.data() + (leftToRight ? 0 : 2);
    const FloatPixel* own = passed.data() + 1;
    const FloatPixel* last = passed.data() + (leftToRight ? 2 : 0);
    for (ptrdiff_t c = 0; c < w; ++c) {
      FloatPixel sum{};
      diffusion::AddShare<kAlpha>(sum, first[c], 1.0f);
      diffusion::AddShare<kAlpha>(sum, own[c], 5.0f);
      diffusion::AddShare<kAlpha>(sum, last[c], 3.0f);
      next[static_cast<size_t>(c) + 1] = sum;
    }
    current.swap(next);
    leftToRight = !leftToRight;
  }
}

}  // namespace gifapi
