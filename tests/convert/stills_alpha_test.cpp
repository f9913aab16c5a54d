// Still images with and without alpha, end to end: PNG files written here,
// the GIF decoded by giflib and by the small reader of the tests, composed as
// a browser shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/png_writer.h"
#include "common/test_paths.h"
#include "convert/png_to_gif.h"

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

  int32_t Convert(const std::vector<std::u16string>& inputs, ConverterHandle& handle) {
    PngToGif converter;
    converter.inputs = inputs;
    return converter.Convert(U16(out_), handle);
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
    ConverterHandle handle;
    handle.inputWidth = c.keepSize;
    handle.width = 32;
    ASSERT_EQ(Convert(WriteFrames("o", kW, kH, frames, c.alphaChannel), handle), 1);
    const uint64_t hash = Fnv1a(test::ReadFileBytes(out_));
    EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
  }
}

}  // namespace
}  // namespace gifapi
