// AddFrameToHistogram per frame size, the weight map alone, the table
// additions alone (on the calling thread, and by parts on a pool), and
// MakeGridHistogram over a table filled from a generated clip.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "common/thread_pool.h"
#include "quant/color_weight_table.h"
#include "quant/color_weight_table_adder.h"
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

// The additions of a clip's frames, weights made beforehand: one frame after
// another on the calling thread (what a conversion's reading does on one
// thread), per frame; argument 0 for natural frames, 1 for a screen's.
void BM_AddFrameWeights(benchmark::State& state) {
  constexpr int kWidth = 540, kHeight = 303, kFrames = 16;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<AlignedArray<float>> weights;
  for (int f = 0; f < kFrames; ++f) {
    frames.push_back(state.range(0) == 0 ? bench::VideoLikeFrame(kWidth, kHeight, f)
                                         : bench::ScreenLikeFrame(kWidth, kHeight, f));
    weights.push_back(FrameWeights({frames.back().data(), kWidth, kWidth, kHeight}));
  }
  ColorWeightTablePtr table = NewColorWeightTable();
  for (auto _ : state) {
    for (int f = 0; f < kFrames; ++f)
      AddFrameWeights(*table, {frames[f].data(), kWidth, kWidth, kHeight}, weights[f].get());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AddFrameWeights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same frames by parts through the adder with N threads (1: the parts
// one after another on the calling thread); wall time until all are in.
void BM_AdderAddParts(benchmark::State& state) {
  constexpr int kWidth = 540, kHeight = 303, kFrames = 16;
  std::vector<std::shared_ptr<const PartedWeights>> parted;
  for (int f = 0; f < kFrames; ++f) {
    const auto frame = bench::VideoLikeFrame(kWidth, kHeight, f);
    const ArgbView view{frame.data(), kWidth, kWidth, kHeight};
    parted.push_back(std::make_shared<const PartedWeights>(PartFrameWeights(view, FrameWeights(view).get())));
  }
  const int threads = static_cast<int>(state.range(0));
  std::unique_ptr<ThreadPool> pool = threads > 1 ? std::make_unique<ThreadPool>(threads) : nullptr;
  ColorWeightTablePtr table = NewColorWeightTable();
  for (auto _ : state) {
    ColorWeightTableAdder adder(*table, pool.get(), size_t{8} << 20);
    for (const auto& frame : parted) adder.Add(frame);
    adder.Finish();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_AdderAddParts)->Arg(1)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grouping by parts, made on a pool thread per frame.
void BM_PartFrameWeights(benchmark::State& state) {
  const auto frame = bench::VideoLikeFrame(540, 303, 0);
  const ArgbView view{frame.data(), 540, 540, 303};
  const AlignedArray<float> weights = FrameWeights(view);
  for (auto _ : state) benchmark::DoNotOptimize(PartFrameWeights(view, weights.get()));
  SetPixels(state, 540, 303);
}
BENCHMARK(BM_PartFrameWeights)->Unit(benchmark::kMillisecond);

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
