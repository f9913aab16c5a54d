// The LZW code stream of a frame that is not optimized, against giflib's own
// line writer (which gives the same bytes), on remapped video-like and
// screen-like frames whose unchanged pixels are transparent.
#include <gif_lib.h>

#include <benchmark/benchmark.h>

#include <algorithm>

#include "gif/lzw_encoder.h"
#include "quant/build_palette.h"
#include "quant/color_weight_table.h"
#include "quant/histogram.h"
#include "quant/remap_dithered.h"
#include "quant_bench_images.h"

namespace gifapi {
namespace {

constexpr int kWidth = 540, kHeight = 303;

// Argument: 0 video-like, 1 screen-like.
std::vector<uint8_t> Indices(bool screen) {
  ArgbBuffer image = ArgbBuffer::Allocate(kWidth, kHeight);
  const auto pixels = screen ? bench::ScreenLikeFrame(kWidth, kHeight, 3) : bench::VideoLikeFrame(kWidth, kHeight, 3);
  std::copy(pixels.begin(), pixels.end(), image.pixels.get());
  ColorWeightTablePtr table = NewColorWeightTable();
  AddFrameToHistogram(*table, ViewOf(image));
  IndexBuffer out = IndexBuffer::Allocate(kWidth, kHeight);
  RemapDithered(image, out, *BuildPalette(*table));
  std::vector<uint8_t> indices(out.pixels.get(), out.pixels.get() + kWidth * kHeight);
  // The upper half unchanged since the frame before.
  std::fill(indices.begin(), indices.begin() + indices.size() / 2, uint8_t{255});
  return indices;
}

void BM_EncodeLzw(benchmark::State& state) {
  const std::vector<uint8_t> indices = Indices(state.range(0) != 0);
  LzwTable table(8);
  for (auto _ : state)
    benchmark::DoNotOptimize(EncodeLzw(indices.data(), indices.size(), LzwTableRule::kResetWhenFull, table));
}
BENCHMARK(BM_EncodeLzw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GiflibLines(benchmark::State& state) {
  const std::vector<uint8_t> indices = Indices(state.range(0) != 0);
  std::vector<GifColorType> colors(256);
  ColorMapObject map{256, 8, false, colors.data()};
  for (auto _ : state) {
    int error = 0;
    GifFileType* gif = EGifOpen(
        nullptr, [](GifFileType*, const GifByteType*, int n) { return n; }, &error);
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, &map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    for (int y = 0; y < kHeight; ++y) EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + y * kWidth), kWidth);
    EGifCloseFile(gif, &error);
  }
}
BENCHMARK(BM_GiflibLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gifapi

BENCHMARK_MAIN();
