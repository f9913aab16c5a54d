#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/kernel_forms.h"
#include "scale/scale_dispatch.h"
#include "scale/scale_modes.h"

namespace gifapi {
namespace {

struct Image {
  int32_t width, height, stridePixels;
  std::vector<uint32_t> pixels;
};

// Random pixels, heavy on the extremes that make sums saturate and clamp.
Image RandomImage(int32_t width, int32_t height, int32_t extra, uint32_t seed) {
  std::mt19937 rng(seed);
  Image im{width, height, width + extra, {}};
  im.pixels.resize(static_cast<size_t>(im.stridePixels) * static_cast<size_t>(height));
  for (uint32_t& p : im.pixels) {
    p = 0;
    for (int c = 0; c < 4; ++c) {
      const uint32_t pick = rng() % 4;
      const uint32_t v = pick == 0 ? 0 : pick == 1 ? 255 : rng() & 255;
      p |= v << (8 * c);
    }
  }
  return im;
}

std::vector<uint32_t> ScaleWith(const PassKernels& kernels, const Image& src, int32_t dw, int32_t dh, int32_t mode) {
  std::vector<uint32_t> dst(static_cast<size_t>(dw) * static_cast<size_t>(dh), 0x5A5A5A5A);
  EXPECT_TRUE(ScaleImageWith(kernels, {src.pixels.data(), src.stridePixels, src.width, src.height},
                             {dst.data(), dw, dw, dh}, mode, -1.0f)
                  .ok());
  return dst;
}

struct SizeCase {
  int32_t sw, sh, dw, dh;
};

constexpr SizeCase kSizes[] = {
    {37, 23, 13, 41},  // narrower, taller
    {13, 41, 37, 23},  // wider, shorter
    {53, 17, 19, 5},   // both shrink
    {5, 3, 29, 31},    // both grow
    {1, 1, 7, 3},
    {1, 9, 6, 2},
    {31, 7, 31, 7},
    {203, 11, 9, 3},
    {6, 6, 1, 1},
    // Wide enough for whole blocks of 32 and 8 columns with a tail, runs of
    // eight equal-length columns between the folded edges.
    {75, 9, 29, 4},
    {11, 5, 77, 13},
    {160, 12, 67, 5},
};

class PassForms : public ::testing::TestWithParam<KernelForm> {};

TEST_P(PassForms, MatchTheReferenceForEveryMode) {
  const PassKernels* fast = ScaleKernelsOf(GetParam()).passes;
  GIFAPI_SKIP_UNLESS_RUNNABLE(GetParam(), fast);
  uint32_t seed = 1;
  for (const SizeCase& s : kSizes) {
    const Image src = RandomImage(s.sw, s.sh, static_cast<int32_t>(seed % 3), seed);
    for (int32_t mode = 0; mode < kScaleModeCount; ++mode) {
      EXPECT_EQ(ScaleWith(*fast, src, s.dw, s.dh, mode), ScaleWith(ScalarPassKernels(), src, s.dw, s.dh, mode))
          << "mode " << mode << " " << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
    }
    ++seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, PassForms, ::testing::Values(KernelForm::kSse2, KernelForm::kAvx2),
                         test::KernelFormParamName);

// Whatever lies right of the source width (here: a wider stride with random
// content) never changes the output; with a packed stride an over-read would
// leave the buffer.
TEST(PassForms, ColumnsBeyondTheWidthAreNeverRead) {
  std::vector<const PassKernels*> forms = {&ScalarPassKernels()};
  for (KernelForm form : kFastKernelForms) {
    if (const PassKernels* fast = ScaleKernelsOf(form).passes; fast && CpuRuns(form)) forms.push_back(fast);
  }
  for (const SizeCase& s : {SizeCase{7, 5, 3, 4}, SizeCase{7, 5, 9, 11}, SizeCase{18, 3, 5, 3}}) {
    const Image padded = RandomImage(s.sw, s.sh, 5, 77);
    Image packed{s.sw, s.sh, s.sw, {}};
    for (int32_t y = 0; y < s.sh; ++y)
      for (int32_t x = 0; x < s.sw; ++x) packed.pixels.push_back(padded.pixels[y * padded.stridePixels + x]);
    for (const PassKernels* form : forms) {
      for (int32_t mode = 0; mode < kScaleModeCount; ++mode) {
        EXPECT_EQ(ScaleWith(*form, padded, s.dw, s.dh, mode), ScaleWith(*form, packed, s.dw, s.dh, mode))
            << "mode " << mode;
      }
    }
  }
}

}  // namespace
}  // namespace gifapi
