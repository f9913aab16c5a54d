#include "quant/streamed_weights.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "quant/contrast_kernels.h"
#include "quant/float_map_filters.h"
#include "quant/quant_dispatch.h"

namespace gifapi {
namespace {

// One stage of the weight map, producing its rows in order and keeping the
// last `kept` of them for the stage after it.
class Stage {
 public:
  Stage(int32_t width, int32_t height, int kept)
      : width_(width), height_(height), kept_(kept), ring_(static_cast<size_t>(kept) * width) {}
  virtual ~Stage() = default;

  // Row r (0 <= r < height); rows older than `kept` before the newest asked
  // are gone.
  const float* Row(int32_t r) {
    while (next_ <= r) {
      Make(next_, Slot(next_));
      ++next_;
    }
    return Slot(r);
  }

 protected:
  virtual void Make(int32_t r, float* out) = 0;
  float* Slot(int32_t r) { return ring_.data() + static_cast<size_t>(r % kept_) * width_; }

  const int32_t width_;
  const int32_t height_;

 private:
  const int kept_;
  std::vector<float> ring_;
  int32_t next_ = 0;
};

// ComputeContrastMaps' noise rows.
class ContrastStage final : public Stage {
 public:
  explicit ContrastStage(ArgbView frame)
      : Stage(frame.width, frame.height, 3),
        kernels_(*ActiveQuantKernels().contrast),
        frame_(frame),
        padded_(static_cast<size_t>(frame.width) + 2),
        planes_(padded_ * 12) {
    for (int s = 0; s < 3; ++s)
      for (int c = 0; c < 4; ++c) slots_[s].c[c] = planes_.data() + (s * 4 + c) * padded_;
  }

 private:
  const PlanarRow& Converted(int32_t y) {
    while (converted_ <= y) {
      ConvertPaddedRow(kernels_, frame_.Row(converted_), width_, slots_[converted_ % 3]);
      ++converted_;
    }
    return slots_[y % 3];
  }
  void Make(int32_t y, float* out) override {
    const int32_t below = y + 1 < height_ ? y + 1 : y;
    Converted(below);
    kernels_.contrastRow(Converted(y > 0 ? y - 1 : 0), Converted(y), Converted(below), width_, out, nullptr);
  }

  const ContrastKernels& kernels_;
  const ArgbView frame_;
  const size_t padded_;
  std::vector<float> planes_;
  PlanarRow slots_[3];
  int32_t converted_ = 0;
};

// One step of CrossFilterChain: a row from its own, upper and lower input
// rows, clamped at the ends.
class CrossStage final : public Stage {
 public:
  CrossStage(CrossRowFn fn, Stage& in, int32_t width, int32_t height) : Stage(width, height, 3), fn_(fn), in_(in) {}

 private:
  void Make(int32_t r, float* out) override {
    const int32_t below = r + 1 < height_ ? r + 1 : height_ - 1;
    const float* down = in_.Row(below);
    fn_(in_.Row(r), in_.Row(r > 0 ? r - 1 : 0), down, out, width_);
  }

  CrossRowFn fn_;
  Stage& in_;
};

// The first TransposedBoxBlur: each row blurred along itself.
class RowBlurStage final : public Stage {
 public:
  RowBlurStage(Stage& in, int32_t width, int32_t height) : Stage(width, height, 7), in_(in) {}

 private:
  void Make(int32_t r, float* out) override { TransposedBoxBlurRow(in_.Row(r), width_, out, 1); }

  Stage& in_;
};

// The second TransposedBoxBlur: each column blurred along itself, with the
// running sum of TransposedBoxBlurRow kept per column, operation for
// operation, so that every float comes out the same.
class ColumnBlurStage final : public Stage {
 public:
  ColumnBlurStage(Stage& in, int32_t width, int32_t height)
      : Stage(width, height, 3), in_(in), sums_(static_cast<size_t>(width)) {}

 private:
  void Make(int32_t i, float* out) override {
    const float* add = in_.Row(std::min(i + 3, height_ - 1));
    if (i == 0) {
      const float* s0 = in_.Row(0);
      const float* s1 = in_.Row(1);
      const float* s2 = in_.Row(2);
      for (int32_t x = 0; x < width_; ++x) sums_[x] = s0[x] * 3.0f + s0[x] + s1[x] + s2[x];
    }
    const float* sub = in_.Row(std::max(i - 3, 0));
    for (int32_t x = 0; x < width_; ++x) {
      sums_[x] = sums_[x] - sub[x] + add[x];
      out[x] = sums_[x] / 6.0f;
    }
  }

  Stage& in_;
  std::vector<float> sums_;
};

}  // namespace

void AddFrameToHistogramStreamed(ColorWeightTable& table, ArgbView frame) {
  const int32_t width = frame.width;
  const int32_t height = frame.height;
  const FloatMapKernels& kernels = *ActiveQuantKernels().floatMap;
  // The stages of FillPixelWeightMap: contrast, widened twice, blurred both
  // ways (frames of 7 x 7 and more), settled four times.
  std::vector<std::unique_ptr<Stage>> stages;
  stages.push_back(std::make_unique<ContrastStage>(frame));
  for (int i = 0; i < 2; ++i)
    stages.push_back(std::make_unique<CrossStage>(kernels.maxRow, *stages.back(), width, height));
  if (width >= 7 && height >= 7) {
    stages.push_back(std::make_unique<RowBlurStage>(*stages.back(), width, height));
    stages.push_back(std::make_unique<ColumnBlurStage>(*stages.back(), width, height));
  }
  for (const CrossRowFn fn : {kernels.maxRow, kernels.minRow, kernels.minRow, kernels.minRow})
    stages.push_back(std::make_unique<CrossStage>(fn, *stages.back(), width, height));

  float* weights = table.weights;
  for (int32_t y = 0; y < height; ++y) {
    const float* weight = stages.back()->Row(y);
    const uint32_t* row = frame.Row(y);
    for (int32_t x = 0; x < width; ++x) weights[row[x] & 0xFFFFFF] += weight[x];
  }
}

}  // namespace gifapi
