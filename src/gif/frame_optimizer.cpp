#include "gif/frame_optimizer.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "gif/lossy_lzw_encoder.h"
#include "gif/lzw_encoder.h"

namespace gifapi {

namespace {

constexpr uint8_t kNothing = kTransparentIndex;

bool Keeps(uint8_t disposal) { return disposal == 0 || disposal == kDisposalKeep; }

}  // namespace

FrameOptimizer::FrameOptimizer(const FrameOptimizerSettings& settings)
    : settings_(settings),
      screen_(static_cast<size_t>(settings.screenWidth) * static_cast<size_t>(settings.screenHeight), kNothing) {
  if (settings_.lossy > 0) exact_ = screen_;
}

std::optional<CodedFrame> FrameOptimizer::Add(const uint8_t* indices, int32_t left, int32_t top, int32_t width,
                                              int32_t height, uint16_t delay, uint8_t disposal) {
  const int32_t sw = settings_.screenWidth;
  // The part of the frame on the screen, and within it the box of pixels
  // that show something else than the screen does now.
  const int32_t fx0 = std::max(left, 0), fy0 = std::max(top, 0);
  const int32_t fx1 = std::min(left + width, sw) - 1, fy1 = std::min(top + height, settings_.screenHeight) - 1;
  int32_t x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (int32_t y = fy0; y <= fy1; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y - top) * static_cast<size_t>(width);
    const uint8_t* screen = Exact().data() + static_cast<size_t>(y) * static_cast<size_t>(sw);
    for (int32_t x = fx0; x <= fx1; ++x) {
      const uint8_t v = row[x - left];
      if (v != kNothing && v != screen[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  const bool nothingNew = x0 == INT_MAX;
  if (nothingNew && Keeps(disposal) && held_ && Keeps(held_->disposal) && held_->delay + delay <= 0xFFFF) {
    held_->delay = static_cast<uint16_t>(held_->delay + delay);
    return std::nullopt;
  }
  if (!Keeps(disposal)) {
    // Its disposal clears the rectangle it has, so that one stays.
    x0 = fx0, y0 = fy0, x1 = fx1, y1 = fy1;
  }
  CodedFrame frame;
  if (x0 > x1 || y0 > y1) {
    const uint8_t transparent = settings_.transparent;
    frame.width = frame.height = 1;
    frame.codes = EncodeLzw(&transparent, 1, settings_.minCodeSize, LzwTableRule::kResetWhenFull);
  } else {
    frame = Encode(indices, left, top, width, x0, y0, x1, y1);
  }
  if (!Keeps(disposal)) {
    for (int32_t y = fy0; y <= fy1; ++y) {
      std::fill_n(screen_.begin() + static_cast<ptrdiff_t>(y) * sw + fx0, fx1 - fx0 + 1, kNothing);
      if (!exact_.empty()) std::fill_n(exact_.begin() + static_cast<ptrdiff_t>(y) * sw + fx0, fx1 - fx0 + 1, kNothing);
    }
  }
  frame.delay = delay;
  frame.disposal = disposal;
  std::optional<CodedFrame> done = std::move(held_);
  held_ = std::move(frame);
  return done;
}

CodedFrame FrameOptimizer::Encode(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t x0,
                                  int32_t y0, int32_t x1, int32_t y1) {
  const int32_t sw = settings_.screenWidth;
  const uint8_t transparent = settings_.transparent;
  const int32_t w = x1 - x0 + 1;
  const int32_t h = y1 - y0 + 1;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  // wanted: what the pixel should show after the frame; under: what the
  // screen shows before it.
  std::vector<uint8_t> wanted(count), under(count);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y0 + y - top) * static_cast<size_t>(width) + (x0 - left);
    const size_t at = static_cast<size_t>(y0 + y) * static_cast<size_t>(sw) + static_cast<size_t>(x0);
    uint8_t* exact = Exact().data() + at;
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      under[i] = screen_[at + static_cast<size_t>(x)];
      wanted[i] = row[x] == kNothing ? exact[x] : row[x];
      exact[x] = wanted[i];
    }
  }

  CodedFrame frame;
  frame.left = x0;
  frame.top = y0;
  frame.width = w;
  frame.height = h;
  std::vector<uint8_t> chosen;
  if (settings_.lossy > 0) {
    const LossyFrame lossy{wanted.data(), under.data(), w, count};
    frame.codes =
        EncodeLossyLzw(lossy, settings_.colors.data(), transparent, settings_.minCodeSize, settings_.lossy, chosen);
  } else {
    std::vector<PixelChoice> choices(count);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t own = wanted[i] == kNothing ? transparent : wanted[i];
      // Showing through is the same where the screen already shows it.
      choices[i] = {own, under[i] == wanted[i] ? transparent : own};
    }
    frame.codes = EncodeLzwChoosing(choices.data(), count, settings_.minCodeSize, chosen);
    // The frame's own choice of transparent pixels, within the box, is
    // kept where it codes shorter still.
    std::vector<uint8_t> given(count);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = indices + static_cast<size_t>(y0 + y - top) * static_cast<size_t>(width) + (x0 - left);
      for (int32_t x = 0; x < w; ++x) {
        given[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
            row[x] == kNothing ? transparent : row[x];
      }
    }
    std::vector<uint8_t> codes = EncodeLzwShortest(given.data(), count, settings_.minCodeSize);
    if (codes.size() < frame.codes.size()) {
      frame.codes = std::move(codes);
      chosen = std::move(given);
    }
  }

  for (int32_t y = 0; y < h; ++y) {
    uint8_t* screen = screen_.data() + static_cast<size_t>(y0 + y) * static_cast<size_t>(sw) + x0;
    const uint8_t* values = chosen.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      if (values[x] != transparent) screen[x] = values[x];
    }
  }
  return frame;
}

std::optional<CodedFrame> FrameOptimizer::Finish() { return std::exchange(held_, std::nullopt); }

}  // namespace gifapi
