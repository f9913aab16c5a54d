// Still images with and without alpha, end to end: PNG files written here,
// the GIF decoded by giflib and by the small reader of the tests, composed as
// a browser shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/gif_reader.h"
#include "common/plain_gif_decoder.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "common/thread_pool.h"
#include "convert/stills_to_gif.h"
#include "convert/test_host.h"
#include "quant/alpha_pixels.h"
#include "scale/scale_image.h"
#include "source/load_image_file.h"

namespace gifapi {
namespace {

using test::TempDir;
using test::U16;

using Rgba = std::vector<uint8_t>;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t v : bytes) hash = (hash ^ v) * 1099511628211ull;
  return hash;
}

// Gradients with a block that moves with `frame`; every alpha is 255.
Rgba OpaqueScene(int w, int h, int frame) {
  Rgba p(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4];
      const bool block = x >= 4 + frame * 6 && x < 14 + frame * 6 && y >= 5 && y < 17;
      q[0] = block ? 250 : static_cast<uint8_t>(x * 255 / (w - 1));
      q[1] = block ? 40 : static_cast<uint8_t>(y * 255 / (h - 1));
      q[2] = static_cast<uint8_t>((x * 3 + y * 5) & 0xF8);
      q[3] = 255;
    }
  return p;
}

// Straight (not premultiplied) RGBA pictures, as PNG files hold them.
struct Picture {
  int w = 0, h = 0;
  Rgba px;
  Picture(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, 0) {}
  uint8_t* At(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
  void Set(int x, int y, int r, int g, int b, int a) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* q = At(x, y);
    q[0] = static_cast<uint8_t>(r);
    q[1] = static_cast<uint8_t>(g);
    q[2] = static_cast<uint8_t>(b);
    q[3] = static_cast<uint8_t>(a);
  }
  // A disc whose edge fades out over two pixels.
  void Disc(double cx, double cy, double radius, int r, int g, int b) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        const double cover = std::clamp((radius - d) / 2.0 + 0.5, 0.0, 1.0);
        if (cover > 0) Set(x, y, r, g, b, static_cast<int>(std::lround(cover * 255)));
      }
  }
  void Box(int x0, int y0, int x1, int y1, int r, int g, int b, int a) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, r, g, b, a);
  }
  // A band of many colours at one alpha, or with alpha rising across it.
  void Gradient(int y0, int y1, int a, bool alphaRamp) {
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x)
        Set(x, y, 30 + x * 3, 200 - (y - y0) * 9, (x * 7 + y * 13) % 256, alphaRamp ? x * 255 / (w - 1) : a);
  }
};

// A sprite on a transparent background: a disc that moves, with a square
// that shows for three frames and then vanishes where nothing else changes.
std::vector<Picture> MovingSprite() {
  std::vector<Picture> frames;
  for (int f = 0; f < 5; ++f) {
    Picture p(64, 40);
    p.Disc(10 + f * 9, 18, 7, 220, 40, 30);
    if (f < 3) p.Box(54, 30, 60, 36, 250, 220, 20, 255);
    frames.push_back(std::move(p));
  }
  return frames;
}

// A bar that grows while a black square (the colour of a transparent pixel)
// stands still; then the square vanishes far from the last change, nothing
// changes, and the bar vanishes too.
std::vector<Picture> GrowingBarVanishingSquare() {
  std::vector<Picture> frames;
  for (int f = 0; f < 6; ++f) {
    Picture p(64, 40);
    if (f < 5) p.Box(2, 4, 12 + 8 * std::min(f, 3), 10, 40, 90, 230, 255);
    if (f < 3) p.Box(50, 28, 58, 36, 0, 0, 0, 255);
    frames.push_back(std::move(p));
  }
  return frames;
}

// A half-transparent overlay: a band of colours at alpha 160, a band whose
// alpha rises from 0 to 255, a box at alpha 100 (below one half, so it is
// transparent); the overlay fades out in the middle frame and comes back.
std::vector<Picture> HalfTransparentOverlay() {
  std::vector<Picture> frames;
  for (int alpha : {160, 100, 200}) {
    Picture p(48, 36);
    p.Gradient(4, 14, alpha, false);
    p.Gradient(18, 26, 0, true);
    p.Box(6, 28, 20, 34, 0, 0, 250, 100);
    p.Box(26, 28, 40, 34, 250, 250, 250, alpha);
    frames.push_back(std::move(p));
  }
  return frames;
}

// An opaque picture, then nothing at all, then the picture again.
std::vector<Picture> Blink() {
  std::vector<Picture> frames;
  for (int f = 0; f < 3; ++f) {
    Picture p(32, 24);
    if (f != 1) {
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) p.Set(x, y, x * 8, y * 10, 90, 255);
    }
    frames.push_back(std::move(p));
  }
  return frames;
}

// The frames as the conversion sees them at the output size: loaded,
// premultiplied, resampled like the driver does when the size changes, then
// flattened to opaque or transparent pixels.
std::vector<ArgbBuffer> Expected(const std::vector<std::u16string>& inputs, int outW, int outH) {
  std::vector<ArgbBuffer> out;
  for (const std::u16string& path : inputs) {
    ArgbBuffer image;
    EXPECT_TRUE(LoadImageFile(path, image).ok());
    if (image.width != outW || image.height != outH) {
      ArgbBuffer scaled = ArgbBuffer::Allocate(outW, outH);
      EXPECT_TRUE(ScaleImage(ViewOf(image), ViewOf(scaled), 7, -1.0f).ok());
      image = std::move(scaled);
    }
    FlattenAlpha(image);
    out.push_back(std::move(image));
  }
  return out;
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  void Add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  bool Contains(const test::GifFrame& f) const {
    return f.left >= left && f.top >= top && f.left + f.width - 1 <= right && f.top + f.height - 1 <= bottom;
  }
};

void AddOpaque(Box& box, const ArgbBuffer& frame) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if (frame.Row(y)[x] >> 24) box.Add(x, y);
}

void ExpectSameStream(const test::GifImage& a, const test::GifImage& b) {
  EXPECT_EQ(std::tie(a.version, a.width, a.height, a.background, a.loopCount),
            std::tie(b.version, b.width, b.height, b.background, b.loopCount));
  EXPECT_TRUE(a.globalColors == b.globalColors);
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (size_t i = 0; i < a.frames.size(); ++i) {
    const test::GifFrame& x = a.frames[i];
    const test::GifFrame& y = b.frames[i];
    EXPECT_EQ(std::tie(x.control, x.disposal, x.transparentIndex, x.left, x.top, x.width, x.height),
              std::tie(y.control, y.disposal, y.transparentIndex, y.left, y.top, y.width, y.height))
        << "frame " << i;
    EXPECT_TRUE(x.indices == y.indices) << "frame " << i;
  }
}

class StillsAlphaTest : public ::testing::Test {
 protected:
  std::vector<std::u16string> WriteFrames(const std::string& stem, int w, int h, const std::vector<Rgba>& frames,
                                          bool alpha) {
    std::vector<std::u16string> inputs;
    for (size_t i = 0; i < frames.size(); ++i) {
      const std::string name = stem + std::to_string(i) + ".png";
      EXPECT_TRUE(test::WritePng(dir_ / name, w, h, frames[i], alpha));
      inputs.push_back(U16(dir_ / name));
    }
    return inputs;
  }

  int32_t Convert(const std::vector<std::u16string>& inputs, test::TestHost& host, ThreadPool* pool = nullptr) {
    StillsToGif converter;
    converter.inputs = inputs;
    return test::AsResult(converter.Convert(U16(out_), host, host, pool));
  }

  TempDir dir_;
  std::filesystem::path out_ = dir_ / "out.gif";
};

// Opaque input keeps its bytes exactly, whether the files carry an alpha
// channel (all 255) or none, scaled or at their own size.
TEST_F(StillsAlphaTest, OpaqueInputKeepsItsBytes) {
  constexpr int kW = 40, kH = 30;
  const std::vector<Rgba> frames = {OpaqueScene(kW, kH, 0), OpaqueScene(kW, kH, 1), OpaqueScene(kW, kH, 2)};
  struct Case {
    const char* name;
    bool alphaChannel;
    bool keepSize;
    uint64_t hash;
  } cases[] = {
      {"RGB files, own size", false, true, 0x563e8cce422f067full},
      {"RGBA files, own size", true, true, 0x563e8cce422f067full},
      {"RGB files, scaled", false, false, 0xe36f3b6d12764faaull},
      {"RGBA files, scaled", true, false, 0xe36f3b6d12764faaull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestHost handle;
    handle.keepSize = c.keepSize;
    handle.width = 32;
    ASSERT_EQ(Convert(WriteFrames("o", kW, kH, frames, c.alphaChannel), handle), 1);
    const uint64_t hash = Fnv1a(test::ReadFileBytes(out_));
    EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
  }
}

// Translucent sets keep their bytes, with and without threads: scaled or at
// their own size, alone or after opaque images, each frame flattened only
// after it is scaled.
TEST_F(StillsAlphaTest, TranslucentInputKeepsItsBytes) {
  std::vector<Rgba> sprite, overlay, mixed;
  for (const Picture& p : MovingSprite()) sprite.push_back(p.px);
  for (const Picture& p : HalfTransparentOverlay()) overlay.push_back(p.px);
  mixed = {OpaqueScene(64, 40, 0), sprite[0], OpaqueScene(64, 40, 2), sprite[3], sprite[4]};
  struct Case {
    const char* name;
    const std::vector<Rgba>& frames;
    int w, h;
    int width;  // 0: own size
    uint64_t hash;
  } cases[] = {
      {"sprite, scaled", sprite, 64, 40, 48, 0x657cda154d81942dull},
      {"overlay, own size", overlay, 48, 36, 0, 0x361e6c15e419038dull},
      {"overlay, scaled", overlay, 48, 36, 30, 0x619663823d9c3491ull},
      {"opaque and translucent, scaled", mixed, 64, 40, 40, 0x5aa167d04422c540ull},
  };
  ThreadPool pool(3);
  for (const Case& c : cases) {
    for (ThreadPool* threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
      SCOPED_TRACE(std::string(c.name) + (threads ? ", 3 threads" : ""));
      test::TestHost handle;
      handle.keepSize = c.width == 0;
      handle.width = c.width;
      ASSERT_EQ(Convert(WriteFrames("t", c.w, c.h, c.frames, true), handle, threads), 1);
      const uint64_t hash = Fnv1a(test::ReadFileBytes(out_));
      EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
  }
}

// The tests' own reader decodes what giflib decodes, also a noisy frame
// whose code table fills up many times over and frames cut to rectangles.
TEST_F(StillsAlphaTest, SecondReaderAgreesWithGiflib) {
  constexpr int kW = 160, kH = 120;
  std::mt19937 random(5);
  Rgba noise(static_cast<size_t>(kW) * kH * 4);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(random());
  test::TestHost handle;
  handle.keepSize = true;
  ASSERT_EQ(Convert(WriteFrames("n", kW, kH, {noise, OpaqueScene(kW, kH, 0), OpaqueScene(kW, kH, 3)}, false), handle),
            1);
  const std::optional<test::GifImage> gif = test::ReadGif(out_);
  const std::optional<test::GifImage> plain = test::DecodeGifBytes(test::ReadFileBytes(out_));
  ASSERT_TRUE(gif && plain);
  ExpectSameStream(*gif, *plain);
  EXPECT_EQ(plain->frames.size(), 3u);
}

// A stop in stage 1 keeps the frames written so far, the last of them too,
// which the encoder held back to learn how to dispose of it.
int32_t GIFAPI_CALL StopAtStageOneIndexTwo(int32_t step, int32_t, int32_t progress, int32_t) {
  return step == 1 && progress == 2 ? 0 : 1;
}

TEST_F(StillsAlphaTest, StopInStageOneKeepsTheFramesSoFar) {
  std::vector<Rgba> files;
  for (const Picture& p : MovingSprite()) files.push_back(p.px);
  test::TestHost handle;
  handle.keepSize = true;
  handle.callback = StopAtStageOneIndexTwo;
  EXPECT_EQ(Convert(WriteFrames("s", 64, 40, files, true), handle), 0);
  const std::optional<test::GifImage> gif = test::ReadGif(out_);
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->frames.size(), 2u);
  EXPECT_EQ(gif->frames[1].disposal, 1);
}

// Each composed frame, as a browser shows it, is transparent exactly where
// the input (at the output size) has alpha below one half, and elsewhere
// shows the input's colour within the quantizer's error: nothing of an
// earlier frame shows through. Each frame covers no more than what changed
// between its neighbours' shapes.
TEST_F(StillsAlphaTest, TransparencyIsKeptFrameByFrame) {
  struct Case {
    const char* name;
    std::vector<Picture> frames;
    int width;  // 0: own size
    int maxError, maxMeanError;
  } cases[] = {
      {"moving sprite", MovingSprite(), 0, 2, 1},
      {"growing bar, vanishing square", GrowingBarVanishingSquare(), 0, 2, 1},
      {"half-transparent overlay", HalfTransparentOverlay(), 0, 24, 6},
      {"opaque, gone, back", Blink(), 0, 16, 6},
      // The palette comes from the images as loaded: the resampled edges
      // hold colours it has only approximately.
      {"moving sprite, scaled", MovingSprite(), 48, 48, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rgba> files;
    for (const Picture& p : c.frames) files.push_back(p.px);
    const int w = c.frames[0].w, h = c.frames[0].h;
    const std::vector<std::u16string> inputs = WriteFrames("a", w, h, files, true);
    test::TestHost handle;
    handle.keepSize = c.width == 0;
    handle.width = c.width;
    ASSERT_EQ(Convert(inputs, handle), 1);

    const std::optional<test::GifImage> gif = test::ReadGif(out_);
    const std::optional<test::GifImage> plain = test::DecodeGifBytes(test::ReadFileBytes(out_));
    ASSERT_TRUE(gif && plain);
    ExpectSameStream(*gif, *plain);
    const std::vector<ArgbBuffer> expected = Expected(inputs, gif->width, gif->height);
    const auto shown = test::CompositeFrames(*plain);
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t f = 0; f < shown.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      size_t wrongMask = 0, opaque = 0;
      int maxError = 0;
      double sumError = 0;
      for (int y = 0; y < gif->height; ++y)
        for (int x = 0; x < gif->width; ++x) {
          const uint32_t e = expected[f].Row(y)[x];
          const uint8_t* s = &shown[f][(static_cast<size_t>(y) * gif->width + x) * 4];
          if ((e >> 24 != 0) != (s[3] != 0)) ++wrongMask;
          if (!(e >> 24) || !s[3]) continue;
          ++opaque;
          const int d = std::max({std::abs(s[0] - static_cast<int>((e >> 16) & 0xFF)),
                                  std::abs(s[1] - static_cast<int>((e >> 8) & 0xFF)),
                                  std::abs(s[2] - static_cast<int>(e & 0xFF))});
          maxError = std::max(maxError, d);
          sumError += d;
        }
      EXPECT_EQ(wrongMask, 0u);
      EXPECT_LE(maxError, c.maxError);
      if (opaque) {
        EXPECT_LE(sumError / static_cast<double>(opaque), c.maxMeanError);
      }

      Box box;
      AddOpaque(box, expected[f]);
      if (f > 0) AddOpaque(box, expected[f - 1]);
      // Where nothing is to be drawn, the frame is one transparent pixel.
      const test::GifFrame& frame = gif->frames[f];
      const bool placeholder = frame.width == 1 && frame.height == 1 && frame.indices == std::vector<uint8_t>{255};
      if (!placeholder) {
        EXPECT_TRUE(box.Contains(frame)) << frame.left << "," << frame.top << " " << frame.width << "x" << frame.height;
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
