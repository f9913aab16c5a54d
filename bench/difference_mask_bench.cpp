// The per-frame comparison pass: scalar against SSE2 tolerance rows, and the
// whole mask (tolerance, isolated pixels, rectangle) on typical frame sizes.
#include <benchmark/benchmark.h>

#include <random>

#include "gif/difference_mask.h"

namespace {

using gifapi::ArgbBuffer;

// Two frames that agree except in a band of changes and scattered noise, as
// consecutive frames of a clip do.
std::pair<ArgbBuffer, ArgbBuffer> Frames(int32_t w, int32_t h) {
  std::mt19937 rng(7);
  ArgbBuffer a = ArgbBuffer::Allocate(w, h), b = ArgbBuffer::Allocate(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = 0xFF000000u | rng();
      a.Row(y)[x] = p;
      const bool band = y > h / 3 && y < h / 2;
      b.Row(y)[x] = band || rng() % 50 == 0 ? (0xFF000000u | rng()) : p;
    }
  return {std::move(a), std::move(b)};
}

void ToleranceRows(benchmark::State& state, gifapi::ToleranceRowFn fn) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const auto [a, b] = Frames(w, h);
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    for (int32_t y = 0; y < h; ++y) fn(a.Row(y), b.Row(y), mask.data() + static_cast<size_t>(y) * w, w);
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_ToleranceScalar(benchmark::State& state) { ToleranceRows(state, gifapi::ToleranceRowScalar); }
BENCHMARK(BM_ToleranceScalar)->Args({540, 303})->Args({1920, 1080});
#if GIFAPI_HAVE_SSE2
void BM_ToleranceSse2(benchmark::State& state) { ToleranceRows(state, gifapi::ToleranceRowSse2); }
BENCHMARK(BM_ToleranceSse2)->Args({540, 303})->Args({1920, 1080});
#endif

void IsolatedPass(benchmark::State& state, gifapi::ClearIsolatedFn fn) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const auto [a, b] = Frames(w, h);
  std::vector<uint8_t> tolerance(static_cast<size_t>(w) * h), mask;
  for (int32_t y = 0; y < h; ++y) gifapi::ToleranceRowScalar(a.Row(y), b.Row(y), tolerance.data() + static_cast<size_t>(y) * w, w);
  for (auto _ : state) {
    mask = tolerance;
    fn(mask.data(), w, h);
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void BM_IsolatedScalar(benchmark::State& state) { IsolatedPass(state, gifapi::ClearIsolatedPixelsScalar); }
BENCHMARK(BM_IsolatedScalar)->Args({540, 303})->Args({1920, 1080});
#if GIFAPI_HAVE_SSE2
void BM_IsolatedSse2(benchmark::State& state) { IsolatedPass(state, gifapi::ClearIsolatedPixelsSse2); }
BENCHMARK(BM_IsolatedSse2)->Args({540, 303})->Args({1920, 1080});
#endif

void BM_MakeDifferenceMask(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const auto [a, b] = Frames(w, h);
  for (auto _ : state) {
    gifapi::ChangeRect rect;
    auto mask = gifapi::MakeDifferenceMask(a, b, rect);
    benchmark::DoNotOptimize(mask.get());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_MakeDifferenceMask)->Args({540, 303})->Args({1920, 1080});

}  // namespace

BENCHMARK_MAIN();
