#include "convert/encode_ahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "common/thread_pool.h"
#include "gif/gif_writer.h"
#include "quant/histogram.h"

namespace gifapi {
namespace {

// Frames coded ahead carry exactly the codes of the indices they are put
// with (after the unchanged pixels turned transparent), with a pool or
// without; frames are not coded when not asked, nor transparent ones.
TEST(EncodeAhead, FramesCodedAheadCarryTheCodesOfTheirIndices) {
  constexpr int32_t kW = 61, kH = 37;
  ColormapPtr palette = NewColormap(40);
  std::mt19937 random(3);
  for (uint32_t i = 0; i < 40; ++i) palette->palette[i].color = ToFloatPixel(0xFF000000u | (random() & 0xFFFFFF));
  auto load = [](size_t i, ArgbBuffer& frame) {
    frame = ArgbBuffer::Allocate(kW, kH);
    std::mt19937 pixels(7);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint32_t p = 0xFF000000u | (pixels() & 0xFFFFFF);
        // Each frame changes a band of rows.
        const bool band = y / 6 == static_cast<int32_t>(i % 6);
        frame.Row(y)[x] = band ? (p ^ static_cast<uint32_t>(i * 0x10101)) : p;
      }
    return true;
  };
  for (const int threads : {1, 3}) {
    for (const FrameKind kind : {FrameKind::kOpaque, FrameKind::kTransparent}) {
      for (const bool codeAhead : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << threads << " threads, kind " << static_cast<int>(kind) << ", ahead " << codeAhead);
        std::unique_ptr<ThreadPool> pool = threads > 1 ? std::make_unique<ThreadPool>(threads) : nullptr;
        EncodeAhead ahead(pool.get(), 8, int64_t{kW} * kH, load, true, *palette, {kW, kH, codeAhead}, kind);
        for (size_t i = 0; i < 8; ++i) {
          const std::optional<PreparedFrame> frame = ahead.Take(i);
          ASSERT_TRUE(frame.has_value());
          const IndexBuffer& indices = frame->indices;
          if (codeAhead && kind == FrameKind::kOpaque) {
            const size_t count = static_cast<size_t>(indices.width) * static_cast<size_t>(indices.height);
            EXPECT_EQ(frame->codes, CodePlainFrame(indices.pixels.get(), count)) << i;
          } else {
            EXPECT_TRUE(frame->codes.empty()) << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
