// ScaleImage against libswscale (SWS_LANCZOS, BGRA in and out) on the frame
// sizes the library meets. Ours builds its tables on every call, as the
// library does per frame; swscale's context (and so its filter) is made once,
// outside the timed loop, which is its best case.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scale/scale_image.h"

namespace {

struct Size {
  int32_t sw, sh, dw, dh;
};

constexpr Size kSizes[] = {
    {1280, 720, 540, 303},
    {1920, 1080, 540, 303},
    {800, 600, 540, 405},
    {320, 240, 540, 405},
};

// Smooth gradients with noise, opaque: roughly what a video frame holds.
std::vector<uint32_t> MakeFrame(int32_t w, int32_t h) {
  std::mt19937 rng(7);
  std::vector<uint32_t> px(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t n = rng() & 15;
      const uint32_t b = (x * 255 / w + n) & 255, g = (y * 255 / h + n) & 255, r = ((x + y) & 255) ^ n;
      px[static_cast<size_t>(y) * w + x] = b | g << 8 | r << 16 | 0xFF000000u;
    }
  }
  return px;
}

void Ours(benchmark::State& state, Size s, int32_t mode) {
  const std::vector<uint32_t> src = MakeFrame(s.sw, s.sh);
  std::vector<uint32_t> dst(static_cast<size_t>(s.dw) * static_cast<size_t>(s.dh));
  for (auto _ : state) {
    (void)gifapi::ScaleImage({src.data(), s.sw, s.sw, s.sh}, {dst.data(), s.dw, s.dw, s.dh}, mode, -1.0f);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void Swscale(benchmark::State& state, Size s) {
  const std::vector<uint32_t> src = MakeFrame(s.sw, s.sh);
  std::vector<uint32_t> dst(static_cast<size_t>(s.dw) * static_cast<size_t>(s.dh));
  SwsContext* ctx =
      sws_getContext(s.sw, s.sh, AV_PIX_FMT_BGRA, s.dw, s.dh, AV_PIX_FMT_BGRA, SWS_LANCZOS, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  const uint8_t* srcPlanes[1] = {reinterpret_cast<const uint8_t*>(src.data())};
  const int srcStrides[1] = {s.sw * 4};
  uint8_t* dstPlanes[1] = {reinterpret_cast<uint8_t*>(dst.data())};
  const int dstStrides[1] = {s.dw * 4};
  for (auto _ : state) {
    sws_scale(ctx, srcPlanes, srcStrides, 0, s.sh, dstPlanes, dstStrides);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
}

int RegisterAll() {
  for (const Size& s : kSizes) {
    const std::string size =
        std::to_string(s.sw) + "x" + std::to_string(s.sh) + "->" + std::to_string(s.dw) + "x" + std::to_string(s.dh);
    benchmark::RegisterBenchmark(("Scale/mode7/" + size).c_str(), Ours, s, 7)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Scale/mode6/" + size).c_str(), Ours, s, 6)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("Scale/swscale_lanczos/" + size).c_str(), Swscale, s)->Unit(benchmark::kMicrosecond);
  }
  return 0;
}

const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
