// The per-frame comparison pass: scalar against SSE2 tolerance rows, and the
// whole mask (tolerance, isolated pixels, rectangle) on typical frame sizes,
// for opaque frames and for flattened frames with transparency.
#include <benchmark/benchmark.h>

#include <random>

#include "gif/alpha_difference_mask.h"
#include "gif/difference_mask.h"
#include "gif/gif_dispatch.h"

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

// The kernels of `form`, or null (the benchmark then says why it skipped).
const gifapi::DifferenceMaskKernels* FormOrSkip(benchmark::State& state, gifapi::KernelForm form) {
  const gifapi::DifferenceMaskKernels* kernels = gifapi::GifKernelsOf(form).differenceMask;
  if (!kernels)
    state.SkipWithError("not in this build");
  else if (!gifapi::CpuRuns(form))
    state.SkipWithError("not run by this processor");
  else
    return kernels;
  return nullptr;
}

void BM_Tolerance(benchmark::State& state, gifapi::KernelForm form) {
  const gifapi::DifferenceMaskKernels* kernels = FormOrSkip(state, form);
  if (!kernels) return;
  const gifapi::ToleranceRowFn fn = kernels->toleranceRow;
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const auto [a, b] = Frames(w, h);
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    for (int32_t y = 0; y < h; ++y) fn(a.Row(y), b.Row(y), mask.data() + static_cast<size_t>(y) * w, w);
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

BENCHMARK_CAPTURE(BM_Tolerance, scalar, gifapi::KernelForm::kPlain)->Args({540, 303})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Tolerance, sse2, gifapi::KernelForm::kSse2)->Args({540, 303})->Args({1920, 1080});

void BM_Isolated(benchmark::State& state, gifapi::KernelForm form) {
  const gifapi::DifferenceMaskKernels* kernels = FormOrSkip(state, form);
  if (!kernels) return;
  const gifapi::ClearIsolatedFn fn = kernels->clearIsolated;
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const auto [a, b] = Frames(w, h);
  std::vector<uint8_t> tolerance(static_cast<size_t>(w) * h), mask;
  for (int32_t y = 0; y < h; ++y)
    gifapi::ToleranceRowScalar(a.Row(y), b.Row(y), tolerance.data() + static_cast<size_t>(y) * w, w);
  for (auto _ : state) {
    mask = tolerance;
    fn(mask.data(), w, h);
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

BENCHMARK_CAPTURE(BM_Isolated, scalar, gifapi::KernelForm::kPlain)->Args({540, 303})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Isolated, sse2, gifapi::KernelForm::kSse2)->Args({540, 303})->Args({1920, 1080});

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

// The same frames with a transparent quarter (alpha 0) in each, offset so
// that pixels turn opaque and transparent.
void BM_MakeAlphaDifferenceMask(benchmark::State& state) {
  const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  auto [a, b] = Frames(w, h);
  for (int32_t y = 0; y < h / 2; ++y)
    for (int32_t x = 0; x < w / 2; ++x) {
      a.Row(y)[x] = 0;
      b.Row(y + h / 4)[x + w / 4] = 0;
    }
  for (auto _ : state) {
    gifapi::ChangeRect rect;
    auto mask = gifapi::MakeAlphaDifferenceMask(a, b, rect);
    benchmark::DoNotOptimize(mask.get());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_MakeAlphaDifferenceMask)->Args({540, 303})->Args({1920, 1080});

}  // namespace

BENCHMARK_MAIN();
