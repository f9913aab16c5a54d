// RemapDithered per frame size with a 255-entry palette, on video-like and
// screen-like frames; its form for flattened frames with transparency, and
// the dither map alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "quant/alpha_pixels.h"
#include "quant/build_palette.h"
#include "quant/color_weight_table.h"
#include "quant/histogram.h"
#include "quant/remap_dithered.h"
#include "quant_bench_images.h"

namespace gifapi {
namespace {

ArgbBuffer Frame(int width, int height, bool screen = false) {
  ArgbBuffer image = ArgbBuffer::Allocate(width, height);
  const auto pixels = screen ? bench::ScreenLikeFrame(width, height, 3) : bench::VideoLikeFrame(width, height, 3);
  std::copy(pixels.begin(), pixels.end(), image.pixels.get());
  return image;
}

// 255 colours of the frame itself, drawn at seeded random positions: spread
// the way a real palette is, without depending on the palette search.
ColormapPtr SampledPalette(const ArgbBuffer& image) {
  ColormapPtr map = NewColormap(255);
  std::mt19937 random(99);
  const size_t count = static_cast<size_t>(image.width) * image.height;
  for (uint32_t i = 0; i < 255; ++i) map->palette[i].color = ToFloatPixel(image.pixels[random() % count]);
  return map;
}

// The palette the library itself would choose for this frame.
ColormapPtr SearchedPalette(const ArgbBuffer& image) {
  ColorWeightTablePtr table = NewColorWeightTable();
  AddFrameToHistogram(*table, ViewOf(image));
  return BuildPalette(*table);
}

// Arguments: width, height, palette (0 sampled, 1 searched), frame (0
// video-like, 1 screen-like).
void BM_RemapDithered(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const ArgbBuffer image = Frame(width, height, state.range(3) != 0);
  const ColormapPtr palette = state.range(2) ? SearchedPalette(image) : SampledPalette(image);
  state.counters["colours"] = palette->colors;
  IndexBuffer out = IndexBuffer::Allocate(width, height);
  for (auto _ : state) {
    RemapDithered(image, out, *palette);
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RemapDithered)
    ->ArgsProduct({{540}, {303}, {0, 1}, {0, 1}})
    ->Args({1280, 720, 0, 0})
    ->Args({1280, 720, 1, 0})
    ->Unit(benchmark::kMillisecond);

// The same frames flattened, with every pixel of a band of diagonal stripes
// transparent: a third of them.
void BM_RemapDitheredWithTransparency(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  ArgbBuffer image = Frame(width, height);
  const ColormapPtr palette = state.range(2) ? SearchedPalette(image) : SampledPalette(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x + y) % 24 < 8) image.Row(y)[x] = 0;
  IndexBuffer out = IndexBuffer::Allocate(width, height);
  for (auto _ : state) {
    RemapDitheredWithTransparency(image, out, *palette, 255);
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RemapDitheredWithTransparency)->Args({1280, 720, 0})->Args({540, 303, 1})->Unit(benchmark::kMillisecond);

void BM_BuildDitherMap(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const ArgbBuffer image = Frame(width, height);
  for (auto _ : state) benchmark::DoNotOptimize(BuildDitherMap(image));
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BuildDitherMap)->Args({1280, 720})->Args({540, 303})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gifapi

BENCHMARK_MAIN();
