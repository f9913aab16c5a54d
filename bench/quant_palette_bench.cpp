// BuildPalette on tables of 10 000, 100 000 and 1 000 000 distinct colours
// gathered from a generated clip, on one thread and on a pool of all the
// machine's threads, and its parts: one median cut, one Voronoi pass,
// FindNearest, the colour weights and the box sums in the plain, the SSE2 and
// the AVX2 form.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "common/thread_pool.h"
#include "quant/build_palette.h"
#include "quant/color_weight_table.h"
#include "quant/histogram.h"
#include "quant/median_cut.h"
#include "quant/median_cut_kernels.h"
#include "quant/nearest_map.h"
#include "quant/palette_search.h"
#include "quant/quant_dispatch.h"
#include "quant_bench_images.h"

namespace gifapi {
namespace {

// A colour is present when its weight is not zero. Each call scans the whole table.
uint32_t CountColours(const ColorWeightTable& table) {
  uint32_t n = 0;
  for (float w : table.weights) n += w != 0;
  return n;
}

// Frames of the clip are added until the table holds at least `distinct`
// colours; a seeded random choice of exactly `distinct` of them is kept.
const ColorWeightTable& TableOf(uint32_t distinct) {
  // The library may call a benchmark function several times while it settles the iteration count,
  // and several benchmarks ask for the same size, so each table is built once and kept until exit.
  // References handed out stay valid because a std::map does not move its nodes when others are
  // added. There is no lock, so calls must come from one thread at a time.
  static std::map<uint32_t, ColorWeightTablePtr> cache;
  ColorWeightTablePtr& table = cache[distinct];
  if (table) return *table;
  table = NewColorWeightTable();
  const int width = 1280, height = 720;
  // Steps of 7 make successive frames differ more than neighbouring ones would, so colours gather
  // faster. The seed changes about every 50 frames: frame 49 uses seed 1 and frame 56 seed 2. The
  // loop ends only when the count is reached, so the requested number must be one the generated
  // frames can supply.
  for (int f = 0; CountColours(*table) < distinct; f += 7) {
    const auto frame = bench::VideoLikeFrame(width, height, f, 1 + f / 50);
    AddFrameToHistogram(*table, {frame.data(), width, width, height});
  }
  std::vector<uint32_t> present;
  for (uint32_t i = 0; i < ColorWeightTable::kEntries; ++i) {
    if (table->weights[i] != 0) present.push_back(i);
  }
  // The fixed seed gives the same choice on each run with the same standard library. Shuffling
  // before the cut spreads the kept colours over the whole table; cutting the list in index order
  // would drop only the highest indices.
  std::mt19937 rng(99);
  std::shuffle(present.begin(), present.end(), rng);
  // The first `distinct` entries of the shuffled list stay and the rest get weight 0, which is how
  // the table marks an absent colour. If 130 000 were gathered for 100 000, the last 30 000 are
  // cleared.
  for (size_t k = distinct; k < present.size(); ++k) table->weights[present[k]] = 0;
  return *table;
}

// Converts the colours ahead of time, so the lookup loops do not measure ColorOf.
std::vector<FloatPixel> ColorsOf(const GridHistogram& histogram) {
  std::vector<FloatPixel> colors(histogram.size);
  for (uint32_t i = 0; i < histogram.size; ++i) colors[i] = ColorOf(histogram.items[i]);
  return colors;
}

// Threads: 1, or every processor of the machine.
std::unique_ptr<ThreadPool> PoolOf(int64_t threads) {
  // An argument of 0 asks for the processor count, which the standard library may itself report as
  // 0 when unknown. Any n up to 1 gives a null pool, and the callers then pass null to the code
  // they time.
  const auto n = static_cast<int32_t>(threads ? threads : std::thread::hardware_concurrency());
  return n > 1 ? std::make_unique<ThreadPool>(n) : nullptr;
}

// The table is built, or taken from the cache, before the timed loop and is only read in it, so
// each iteration starts from the same input.
void BM_BuildPalette(benchmark::State& state) {
  const ColorWeightTable& table = TableOf(static_cast<uint32_t>(state.range(0)));
  uint32_t colors = 0;
  for (auto _ : state) {
    ColormapPtr map = BuildPalette(table);
    colors = map->colors;
  }
  state.counters["entries"] = colors;
}
// A fixed count of two spares the library's search for an iteration count.
BENCHMARK(BM_BuildPalette)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A 10 s 720p pan at the default 540 wide and 20 fps lists about 880 000
// colours.
void BM_BuildPaletteThreads(benchmark::State& state) {
  const ColorWeightTable& table = TableOf(static_cast<uint32_t>(state.range(0)));
  const std::unique_ptr<ThreadPool> pool = PoolOf(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(BuildPalette(table, pool.get()));
  state.counters["threads"] = pool ? pool->Threads() : 1;
}
// Wall time is what counts here: by default the library measures the CPU time of the main thread,
// which would leave out the work done on the pool's threads.
BENCHMARK(BM_BuildPaletteThreads)
    ->ArgNames({"colours", "threads"})
    ->Args({190000, 1})
    ->Args({190000, 0})
    ->Args({880000, 1})
    ->Args({880000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The histogram is made once outside the loop, and the same object is passed to every iteration.
void BM_MedianCut(benchmark::State& state) {
  GridHistogramPtr histogram = MakeGridHistogram(TableOf(static_cast<uint32_t>(state.range(0))));
  const std::unique_ptr<ThreadPool> pool = PoolOf(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(MedianCut(*histogram, 255, 0, 1.0f, pool.get()));
}
BENCHMARK(BM_MedianCut)
    ->ArgNames({"colours", "threads"})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The starting palette comes from a median cut without the pool, outside the timing. The same map
// object goes into every iteration and is not rebuilt between them.
void BM_VoronoiIteration(benchmark::State& state) {
  GridHistogramPtr histogram = MakeGridHistogram(TableOf(static_cast<uint32_t>(state.range(0))));
  ColormapPtr map = MedianCut(*histogram, 255, 0, 1.0f);
  const std::unique_ptr<ThreadPool> pool = PoolOf(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(VoronoiIteration(*histogram, *map, 1.0f, nullptr, pool.get()));
  // This counter kind multiplies the value by the iterations and divides by the time: 1 000 000
  // items at 10 ms a pass show as 100 million per second.
  state.counters["items/s"] = benchmark::Counter(histogram->size, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VoronoiIteration)
    ->ArgNames({"colours", "threads"})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The CPU time of every thread of the process, to show work the pool's
// threads do twice or wait for.
BENCHMARK(BM_VoronoiIteration)
    ->Name("BM_VoronoiIteration/process_cpu")
    ->ArgNames({"colours", "threads"})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Times single lookups through one kernel form, against a palette made by a median cut and one
// Voronoi pass.
void BM_FindNearest(benchmark::State& state, KernelForm form) {
  // A null table means this form was not compiled in. The processor check must come before any
  // kernel call, since an unsupported instruction would end the process. Both cases return before
  // the timed loop.
  const NearestKernels* kernels = QuantKernelsOf(form).nearest;
  if (!kernels) return state.SkipWithError("not in this build");
  if (!CpuRuns(form)) return state.SkipWithError("not run by this processor");
  const FindNearestFn find = kernels->find;
  GridHistogramPtr histogram = MakeGridHistogram(TableOf(1000000));
  ColormapPtr map = MedianCut(*histogram, 255, 0, 1.0f);
  VoronoiIteration(*histogram, *map, 1.0f, nullptr);
  NearestMapPtr nearest = BuildNearestMap(*map);
  const std::vector<FloatPixel> colors = ColorsOf(*histogram);
  for (auto _ : state) {
    // Adding up the indices uses each result, so the compiler cannot drop the lookups. The sum may
    // wrap, which is harmless for an unsigned value nobody reads.
    uint32_t sum = 0;
    for (const FloatPixel& color : colors) {
      float d;
      sum += find(*nearest, color, 1.0f, &d);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["lookups/s"] = benchmark::Counter(histogram->size, benchmark::Counter::kIsIterationInvariantRate);
}
// All colours of the histogram in one batch.
void BM_FindNearestBatch(benchmark::State& state) {
  // The same table, palette and search parameters as in BM_FindNearest, so the two lookups/s
  // figures compare directly.
  GridHistogramPtr histogram = MakeGridHistogram(TableOf(1000000));
  ColormapPtr map = MedianCut(*histogram, 255, 0, 1.0f);
  VoronoiIteration(*histogram, *map, 1.0f, nullptr);
  NearestMapPtr nearest = BuildNearestMap(*map);
  const std::vector<FloatPixel> colors = ColorsOf(*histogram);
  // One slot per colour, allocated before the loop so that only the search is timed.
  std::vector<uint32_t> indices(histogram->size);
  std::vector<float> distances(histogram->size);
  for (auto _ : state) {
    FindNearestBatch(*nearest, colors.data(), sizeof(FloatPixel), histogram->size, 1.0f, indices.data(),
                     distances.data());
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["lookups/s"] = benchmark::Counter(histogram->size, benchmark::Counter::kIsIterationInvariantRate);
}
// Registered under the name of the single lookups, so a filter on BM_FindNearest runs the batch
// beside the three forms.
BENCHMARK(BM_FindNearestBatch)->Name("BM_FindNearest/batch")->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_FindNearest, scalar, KernelForm::kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindNearest, sse2, KernelForm::kSse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindNearest, avx2, KernelForm::kAvx2)->Unit(benchmark::kMillisecond);

// The median cut's colour weights of every listed colour from one median.
void BM_ColorWeights(benchmark::State& state, KernelForm form) {
  const MedianCutKernels* kernels = QuantKernelsOf(form).medianCut;
  if (!kernels) return state.SkipWithError("not in this build");
  if (!CpuRuns(form)) return state.SkipWithError("not run by this processor");
  GridHistogramPtr histogram = MakeGridHistogram(TableOf(1000000));
  std::vector<float> weights(histogram->size);
  // A constant median gives each form identical input, so the timings differ only by the kernel.
  const FloatPixel median{1.0f, 0.4f, 0.5f, 0.6f};
  for (auto _ : state) {
    kernels->colorWeights(histogram->items.get(), histogram->size, median, weights.data());
    benchmark::DoNotOptimize(weights.data());
  }
  state.counters["items/s"] = benchmark::Counter(histogram->size, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_ColorWeights, scalar, KernelForm::kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColorWeights, sse2, KernelForm::kSse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColorWeights, avx2, KernelForm::kAvx2)->Unit(benchmark::kMillisecond);

// A box's average and then its variance, as each split sums its halves: on
// every listed colour (arg 0) or a box of 16 384 that stays in the cache.
void BM_BoxSums(benchmark::State& state, KernelForm form) {
  const MedianCutKernels* kernels = QuantKernelsOf(form).medianCut;
  if (!kernels) return state.SkipWithError("not in this build");
  if (!CpuRuns(form)) return state.SkipWithError("not run by this processor");
  GridHistogramPtr histogram = MakeGridHistogram(TableOf(1000000));
  // A nonzero argument is used as it stands, without clamping, so it must not exceed the size of
  // the histogram.
  const uint32_t count = state.range(0) ? static_cast<uint32_t>(state.range(0)) : histogram->size;
  for (auto _ : state) {
    // The variance pass needs the mean, so the two kernels cannot be swapped or timed as
    // independent work.
    const FloatPixel mean = kernels->averagePixels(histogram->items.get(), count, 1.0f);
    double sums[4];
    kernels->varianceSums(histogram->items.get(), count, mean, sums);
    benchmark::DoNotOptimize(sums);
  }
  // Items are counted once although both kernels go over them: a box of 16 384 counts as 16 384
  // per iteration, not 32 768.
  state.counters["items/s"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK_CAPTURE(BM_BoxSums, scalar, KernelForm::kPlain)->Arg(0)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxSums, sse2, KernelForm::kSse2)->Arg(0)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BoxSums, avx2, KernelForm::kAvx2)->Arg(0)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace gifapi

BENCHMARK_MAIN();
