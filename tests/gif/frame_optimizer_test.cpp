#include "gif/frame_optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/gif_reader.h"
#include "common/plain_gif_decoder.h"
#include "common/shown_pictures.h"
#include "common/test_paths.h"
#include "common/thread_pool.h"
#include "gif/lossy_lzw_encoder.h"
#include "gif/lzw_encoder.h"

namespace gifapi {
namespace {

using test::CompositeFrames;
using test::GifImage;
using test::ReadFileBytes;
using test::ReadGif;
using test::TempDir;
using test::U16;

struct IndexFrame {
  std::vector<uint8_t> indices;
  int left = 0, top = 0, width = 0, height = 0;
  uint16_t delay = 0;
  uint8_t disposal = 0;
};

ColormapPtr Palette(uint32_t colors) {
  ColormapPtr map = NewColormap(colors);
  for (uint32_t i = 0; i < colors; ++i) {
    const float v = static_cast<float>(i) / static_cast<float>(colors);
    map->palette[i].color = {1.0f, v, std::fmod(v * 7.0f, 1.0f), 1.0f - v};
  }
  return map;
}

// Frames as the frame encoders make them: a whole first frame, then
// rectangles mixing new pixels, transparent ones and ones that repeat what
// the screen shows; frames that show nothing new; with `clears`, some frames
// cleared after they are shown; one noisy frame that fills the LZW table.
std::vector<IndexFrame> Sequence(uint32_t seed, int sw, int sh, uint32_t colors, bool clears) {
  std::mt19937 rng(seed);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::vector<uint8_t> screen(static_cast<size_t>(sw) * sh, kTransparentIndex);
  std::vector<IndexFrame> frames;
  for (int n = 0; n < 16; ++n) {
    IndexFrame f;
    if (n == 0) {
      f.width = sw, f.height = sh;
    } else {
      f.left = static_cast<int>(below(static_cast<uint32_t>(sw))),
      f.top = static_cast<int>(below(static_cast<uint32_t>(sh)));
      f.width = 1 + static_cast<int>(below(static_cast<uint32_t>(sw - f.left)));
      f.height = 1 + static_cast<int>(below(static_cast<uint32_t>(sh - f.top)));
    }
    const int kind = n == 0 ? 0 : static_cast<int>(below(6));
    f.delay = static_cast<uint16_t>(n == 7 ? 65500 : below(300));
    f.disposal = clears && below(4) == 0 ? kDisposalClear : (clears ? kDisposalKeep : 0);
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        const uint8_t under = screen[static_cast<size_t>(f.top + y) * sw + f.left + x];
        uint8_t v = static_cast<uint8_t>(((f.left + x) / 5 + (f.top + y) / 3 + n) % colors);
        const uint32_t r = below(10);
        if (kind == 1) v = kTransparentIndex;                    // nothing new
        if (kind == 2) v = under;                                // nothing new, drawn
        if (kind == 3) v = static_cast<uint8_t>(below(colors));  // noise
        if (kind >= 4 && r < 4) v = kTransparentIndex;           // unchanged
        if (kind >= 4 && r >= 4 && r < 7 && under != kTransparentIndex) v = under;
        if (clears && kind >= 4 && r == 9) v = kTransparentIndex;
        f.indices.push_back(v);
      }
    }
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) {
        uint8_t& s = screen[static_cast<size_t>(f.top + y) * sw + f.left + x];
        const uint8_t v = f.indices[static_cast<size_t>(y) * f.width + x];
        if (f.disposal == kDisposalClear) {
          s = kTransparentIndex;
        } else if (v != kTransparentIndex) {
          s = v;
        }
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

GifImage Write(const std::filesystem::path& path, const std::vector<IndexFrame>& frames, int sw, int sh,
               const Colormap& palette, const GifEncoding& encoding) {
  GifWriter writer;
  writer.SetEncoding(encoding);
  EXPECT_TRUE(writer.Open(U16(path), sw, sh, palette, 3).ok());
  for (const IndexFrame& f : frames) {
    EXPECT_TRUE(writer.PutFrame(f.indices.data(), f.left, f.top, f.width, f.height, f.delay, f.disposal).ok());
  }
  EXPECT_TRUE(writer.Close().ok());
  std::optional<GifImage> gif = ReadGif(path);
  EXPECT_TRUE(gif.has_value());
  // A second, independent reader agrees with giflib.
  const std::optional<GifImage> plain = test::DecodeGifBytes(ReadFileBytes(path));
  EXPECT_TRUE(plain.has_value());
  if (gif && plain) {
    EXPECT_EQ(CompositeFrames(*gif), CompositeFrames(*plain));
  }
  return gif.value_or(GifImage{});
}

struct SequenceCase {
  const char* name;
  uint32_t seed;
  uint32_t colors;
  bool clears;
};
const SequenceCase kSequences[] = {
    {"opaque, full palette", 1, 255, false},      {"opaque, five colours", 2, 5, false},
    {"opaque, one colour", 3, 1, false},          {"clearing frames, full palette", 4, 255, true},
    {"clearing frames, 16 colours", 5, 15, true},
};
constexpr int kScreenW = 160, kScreenH = 120;

// Every picture shown, and how long, is the same as without the optimizer;
// the file is smaller.
TEST(FrameOptimizer, ComposedFramesAndTimingStayExactlyTheSame) {
  TempDir dir;
  for (const SequenceCase& c : kSequences) {
    SCOPED_TRACE(c.name);
    const ColormapPtr palette = Palette(c.colors);
    const std::vector<IndexFrame> frames = Sequence(c.seed, kScreenW, kScreenH, c.colors, c.clears);
    const GifImage plain = Write(dir / "plain.gif", frames, kScreenW, kScreenH, *palette, {});
    const GifImage optimized = Write(dir / "optimized.gif", frames, kScreenW, kScreenH, *palette, {true, 0});
    EXPECT_EQ(optimized.loopCount, plain.loopCount);
    EXPECT_EQ(optimized.width, plain.width);
    const std::vector<test::ShownPicture> a = test::ShownPictures(plain), b = test::ShownPictures(optimized);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].delay, b[i].delay) << i;
      EXPECT_TRUE(a[i].rgba == b[i].rgba) << i;
    }
    EXPECT_LT(optimized.frames.size(), plain.frames.size());  // nothing-new frames merged
    EXPECT_LT(std::filesystem::file_size(dir / "optimized.gif"), std::filesystem::file_size(dir / "plain.gif"));
  }
}

// Lossy: the same timeline, transparency exactly where it was, and every
// colour within the level's distance of the exact one. At level 1, which
// admits no other colour, it codes about as short as the lossless choice of
// own or transparent index.
TEST(FrameOptimizer, LossyColoursStayWithinTheLevelsDistance) {
  TempDir dir;
  for (const SequenceCase& c : kSequences) {
    SCOPED_TRACE(c.name);
    const ColormapPtr palette = Palette(c.colors);
    const std::vector<IndexFrame> frames = Sequence(c.seed, kScreenW, kScreenH, c.colors, c.clears);
    const GifImage exact = Write(dir / "exact.gif", frames, kScreenW, kScreenH, *palette, {true, 0});
    for (const int level : {1, 20, 80, kMaxLossyLevel}) {
      const GifImage lossy = Write(dir / "lossy.gif", frames, kScreenW, kScreenH, *palette, {true, level});
      ASSERT_EQ(lossy.frames.size(), exact.frames.size());
      const std::vector<std::vector<uint8_t>> a = CompositeFrames(exact), b = CompositeFrames(lossy);
      const float bound = LossyDistance(level);
      float worst = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(lossy.frames[i].delay, exact.frames[i].delay);
        for (size_t p = 0; p < a[i].size(); p += 4) {
          ASSERT_EQ(a[i][p + 3], b[i][p + 3]) << i << " " << p / 4;
          float d2 = 0;
          for (size_t k = 0; k < 3; ++k) d2 += std::pow(float(a[i][p + k]) - float(b[i][p + k]), 2.0f);
          worst = std::max(worst, std::sqrt(d2));
        }
      }
      EXPECT_LE(worst, bound + 1e-3f) << level;
      const auto exactBytes = static_cast<double>(std::filesystem::file_size(dir / "exact.gif"));
      if (level == 1) {
        EXPECT_LE(static_cast<double>(std::filesystem::file_size(dir / "lossy.gif")), exactBytes * 1.02);
      } else if (c.colors == 255) {
        EXPECT_LT(std::filesystem::file_size(dir / "lossy.gif"), std::filesystem::file_size(dir / "exact.gif"));
      }
    }
  }
}

// The code streams decode to the values under both table rules, and those
// of the choosing and lossy encoders to the values they chose, for streams
// that fill the table many times, at every code size.
TEST(LzwEncoder, CodeStreamsDecodeToTheirValues) {
  TempDir dir;
  std::mt19937 rng(7);
  constexpr int kW = 300, kH = 200;
  for (const uint32_t colors : {1u, 3u, 200u}) {
    const ColormapPtr palette = Palette(colors);
    GifWriter writer;
    writer.SetEncoding({true, 0, 0});  // the smallest table for the colours
    ASSERT_TRUE(writer.Open(U16(dir / "codes.gif"), kW, kH, *palette, 0).ok());
    int bits = 2;
    while ((1u << bits) < colors + 1) ++bits;
    const auto transparent = static_cast<uint8_t>((1u << std::max(bits, 1)) - 1);
    std::vector<GifColor> table(256);
    for (uint32_t i = 0; i < colors; ++i) table[i] = ToGifColor(palette->palette[i].color);
    std::vector<std::vector<uint8_t>> images;
    auto put = [&](std::vector<uint8_t> codes, std::vector<uint8_t> values) {
      CodedFrame frame;
      frame.width = kW, frame.height = kH;
      frame.codes = std::move(codes);
      ASSERT_TRUE(writer.PutCodedFrame(frame).ok());
      images.push_back(std::move(values));
    };
    for (const int kind : {0, 1, 2}) {
      std::vector<uint8_t> values(kW * kH), other(kW * kH), shown(kW * kH);
      for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t v = kind == 0   ? rng()
                           : kind == 1 ? static_cast<uint32_t>(i / 37)
                                       : static_cast<uint32_t>(i % 3 ? 0 : rng());
        values[i] = static_cast<uint8_t>(v % colors);
        shown[i] = rng() % 2 ? values[i] : static_cast<uint8_t>(rng() % colors);
        other[i] = shown[i] == values[i] ? transparent : values[i];
      }
      for (const LzwTableRule rule : {LzwTableRule::kResetWhenFull, LzwTableRule::kKeepFullTable}) {
        put(EncodeLzw(values.data(), values.size(), bits, rule), values);
      }
      std::vector<PixelChoice> choices(values.size());
      for (size_t i = 0; i < values.size(); ++i) choices[i] = {values[i], other[i]};
      std::vector<uint8_t> chosen;
      std::vector<uint8_t> codes = EncodeLzwChoosing(choices.data(), choices.size(), bits, chosen);
      for (size_t i = 0; i < values.size(); ++i) ASSERT_TRUE(chosen[i] == values[i] || chosen[i] == other[i]);
      put(std::move(codes), chosen);
      const LossyFrame lossy{values.data(), shown.data(), kW, values.size()};
      codes = EncodeLossyLzw(lossy, table.data(), transparent, bits, kMaxLossyLevel, chosen);
      put(std::move(codes), chosen);
    }
    ASSERT_TRUE(writer.Close().ok());
    for (const std::optional<GifImage>& gif :
         {ReadGif(dir / "codes.gif"), test::DecodeGifBytes(ReadFileBytes(dir / "codes.gif"))}) {
      ASSERT_TRUE(gif.has_value());
      ASSERT_EQ(gif->frames.size(), images.size());
      for (size_t i = 0; i < images.size(); ++i) EXPECT_TRUE(gif->frames[i].indices == images[i]) << colors << " " << i;
    }
  }
}

// With a size limit the lossy ladder is written at once: the least lossy
// stream within the limit is kept (byte for byte the stream that level
// writes alone), the others leave nothing behind; when none fits, nothing is
// kept and the failure says so.
TEST(FrameOptimizer, SizeLimitKeepsTheLeastLossyStreamThatFits) {
  TempDir dir;
  const ColormapPtr palette = Palette(255);
  const std::vector<IndexFrame> frames = Sequence(1, kScreenW, kScreenH, 255, false);
  std::vector<std::pair<int, uintmax_t>> sizes;  // level, bytes alone
  for (const int level : {0, 20, 40, 70, 100, 140, 200}) {
    Write(dir / ("alone" + std::to_string(level) + ".gif"), frames, kScreenW, kScreenH, *palette, {true, level, 0});
    sizes.emplace_back(level, std::filesystem::file_size(dir / ("alone" + std::to_string(level) + ".gif")));
  }
  for (size_t want = 0; want <= sizes.size(); ++want) {
    // Just enough for level `want` (and none at all past the ladder).
    const int64_t limit = want < sizes.size() ? static_cast<int64_t>(sizes[want].second) : 100;
    GifWriter writer;
    writer.SetEncoding({true, 0, limit});
    // The ladder's streams are coded on a pool: the same bytes.
    ThreadPool pool(4);
    writer.SetPool(&pool);
    const std::filesystem::path out = dir / "limited.gif";
    ASSERT_TRUE(writer.Open(U16(out), kScreenW, kScreenH, *palette, 3).ok());
    for (const IndexFrame& f : frames) {
      ASSERT_TRUE(writer.PutFrame(f.indices.data(), f.left, f.top, f.width, f.height, f.delay, f.disposal).ok());
    }
    const Status closed = writer.Close();
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      files += entry.path().filename().string().starts_with("limited") ? 1 : 0;
    }
    if (want == sizes.size()) {
      EXPECT_EQ(closed.code(), ErrorCode::kOverSizeLimit);
      EXPECT_EQ(writer.LossyKept(), -1);
      EXPECT_EQ(files, 0u);
      continue;
    }
    ASSERT_TRUE(closed.ok()) << closed.message();
    EXPECT_EQ(files, 1u);
    // A level whose stream is no larger than the one before is never kept.
    size_t kept = want;
    while (kept > 0 && sizes[kept - 1].second <= static_cast<uintmax_t>(limit)) --kept;
    EXPECT_EQ(writer.LossyKept(), sizes[kept].first) << want;
    EXPECT_EQ(writer.CodedBytes(), static_cast<int64_t>(sizes[kept].second));
    EXPECT_TRUE(ReadFileBytes(out) == ReadFileBytes(dir / ("alone" + std::to_string(sizes[kept].first) + ".gif")));
  }
}

}  // namespace
}  // namespace gifapi
