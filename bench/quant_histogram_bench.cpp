// AddFrameToHistogram per frame size, the weight map alone, and MakeGridHistogram
// over a table filled from a generated clip.

#include <benchmark/benchmark.h>

#include "quant/color_weight_table.h"
#include "quant/histogram.h"
#include "quant_bench_images.h"

namespace gifapi {
namespace {

// Megapixels per second; 1000 / this is ms per megapixel.
void SetPixels(benchmark::State& state, int width, int height) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(width) * height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AddFrameToHistogram(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const auto frame = bench::VideoLikeFrame(width, height, 0);
  ColorWeightTablePtr table = NewColorWeightTable();
  AddFrameToHistogram(*table, {frame.data(), width, width, height});  // touch the pages once
  for (auto _ : state) {
    AddFrameToHistogram(*table, {frame.data(), width, width, height});
    benchmark::ClobberMemory();
  }
  SetPixels(state, width, height);
}
BENCHMARK(BM_AddFrameToHistogram)->Args({1280, 720})->Args({540, 303})->Unit(benchmark::kMillisecond);

void BM_BuildPixelWeightMap(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const auto frame = bench::VideoLikeFrame(width, height, 0);
  for (auto _ : state) benchmark::DoNotOptimize(BuildPixelWeightMap({frame.data(), width, width, height}));
  SetPixels(state, width, height);
}
BENCHMARK(BM_BuildPixelWeightMap)->Args({1280, 720})->Args({540, 303})->Unit(benchmark::kMillisecond);

void BM_MakeGridHistogram(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  ColorWeightTablePtr table = NewColorWeightTable();
  for (int f = 0; f < frames; ++f) {
    const auto frame = bench::VideoLikeFrame(540, 303, f);
    AddFrameToHistogram(*table, {frame.data(), 540, 540, 303});
  }
  uint32_t colours = 0;
  for (auto _ : state) {
    GridHistogramPtr histogram = MakeGridHistogram(*table);
    colours = histogram->size;
    benchmark::DoNotOptimize(histogram);
  }
  state.counters["colours"] = colours;
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(sizeof(ColorWeightTable)));
}
BENCHMARK(BM_MakeGridHistogram)->Arg(0)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gifapi

BENCHMARK_MAIN();
