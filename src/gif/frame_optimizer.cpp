/*
 * Keeps a model of the screen and codes each frame against it. Begin finds the box of pixels that
 * differ, then either adds the delay to the held frame or has Plan lay out the inputs of the
 * trials; Trial encodes them; End takes the shortest result, brings the screen up to date and
 * moves the new frame into held_, giving out the one before. Frames therefore come out one call
 * late, and Finish must fetch the last. The next Begin relies on the screen that End leaves.
 */
#include "gif/frame_optimizer.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/thread_pool.h"
#include "gif/lossy_lzw_encoder.h"

namespace gifapi {

namespace {

// One value has two uses: a pixel the incoming frame leaves transparent, and a screen position
// where nothing is drawn.
constexpr uint8_t kNothing = kTransparentIndex;

// With any other disposal, End clears the frame's rectangle in the screen model.
bool Keeps(uint8_t disposal) { return disposal == 0 || disposal == kDisposalKeep; }

// Indexed by i % 2 in Trial, so trials come in pairs: the even one resets the table, the odd one
// keeps it.
constexpr LzwTableRule kRules[] = {LzwTableRule::kResetWhenFull, LzwTableRule::kKeepFullTable};

}  // namespace

FrameOptimizer::FrameOptimizer(const FrameOptimizerSettings& settings)
    : settings_(settings),
      screen_(static_cast<size_t>(settings.screenWidth) * static_cast<size_t>(settings.screenHeight), kNothing) {
  // Stays empty without a lossy level; Exact() then returns screen_, and End has no second screen
  // to clear.
  if (settings_.lossy > 0) exact_ = screen_;
}

std::optional<CodedFrame> FrameOptimizer::Add(const uint8_t* indices, int32_t left, int32_t top, int32_t width,
                                              int32_t height, uint16_t delay, uint8_t disposal, ThreadPool* pool) {
  const size_t trials = Begin(indices, left, top, width, height, delay, disposal);
  ParallelFor(pool, trials, [this](size_t i) { Trial(i); });
  return End();
}

size_t FrameOptimizer::Begin(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t height,
                             uint16_t delay, uint8_t disposal) {
  pending_.reset();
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
      // Compared with the exact screen, so a pixel that a lossy trial coded as a near colour does
      // not count as new when the same index comes again.
      if (v != kNothing && v != screen[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  const bool nothingNew = x0 == INT_MAX;
  pendingTrials_ = 0;
  // Both frames must leave their pixels standing: a held frame that clears would show its picture
  // for too long, and this one's own clearing would be lost. The sum must also fit 16 bits: 65000
  // + 600 is over 65535, so that frame stays separate.
  merged_ = nothingNew && Keeps(disposal) && held_ && Keeps(held_->disposal) && held_->delay + delay <= 0xFFFF;
  if (merged_) {
    held_->delay = static_cast<uint16_t>(held_->delay + delay);
    return 0;
  }
  clears_ = !Keeps(disposal);
  if (clears_) {
    // Its disposal clears the rectangle it has, so that one stays.
    x0 = fx0, y0 = fy0, x1 = fx1, y1 = fy1;
    clearX0_ = fx0, clearY0_ = fy0, clearX1_ = fx1, clearY1_ = fy1;
  }
  pending_.emplace();
  pending_->delay = delay;
  pending_->disposal = disposal;
  // True when nothing is new, or when a clearing frame lies wholly off the screen. One transparent
  // pixel carries the delay; with no trials pending, End leaves the screen's pixels as they are
  // apart from any clearing.
  if (x0 > x1 || y0 > y1) {
    const uint8_t transparent = settings_.transparent;
    pending_->width = pending_->height = 1;
    pending_->codes = EncodeLzw(&transparent, 1, settings_.minCodeSize, LzwTableRule::kResetWhenFull);
    return 0;
  }
  Plan(indices, left, top, width, x0, y0, x1, y1);
  // A lossy level has one encoding under two table rules, lossless has two encodings under both.
  // The number is fixed by the settings, so resizing keeps the tables already made.
  trials_.resize(settings_.lossy > 0 ? 2 : 4);
  pendingTrials_ = trials_.size();
  return pendingTrials_;
}

void FrameOptimizer::Plan(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t x0, int32_t y0,
                          int32_t x1, int32_t y1) {
  const int32_t sw = settings_.screenWidth;
  const uint8_t transparent = settings_.transparent;
  const int32_t w = x1 - x0 + 1;
  const int32_t h = y1 - y0 + 1;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  // wanted: what the pixel should show after the frame; under: what the
  // screen shows before it.
  wanted_.resize(count);
  under_.resize(count);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y0 + y - top) * static_cast<size_t>(width) + (x0 - left);
    const size_t at = static_cast<size_t>(y0 + y) * static_cast<size_t>(sw) + static_cast<size_t>(x0);
    uint8_t* exact = Exact().data() + at;
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      // Read before exact[x] is written: without a lossy level both are the same array, and under_
      // would otherwise always equal wanted_.
      under_[i] = screen_[at + static_cast<size_t>(x)];
      wanted_[i] = row[x] == kNothing ? exact[x] : row[x];
      exact[x] = wanted_[i];
    }
  }
  pending_->left = x0;
  pending_->top = y0;
  pending_->width = w;
  pending_->height = h;
  if (settings_.lossy > 0) return;
  choices_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // A pixel that should show nothing can only be coded as transparent. Where 7 is wanted over 7
    // the pair is {7, transparent}; over 3 it is {7, 7}, which leaves no choice.
    const uint8_t own = wanted_[i] == kNothing ? transparent : wanted_[i];
    // Showing through is the same where the screen already shows it.
    choices_[i] = {own, under_[i] == wanted_[i] ? transparent : own};
  }
  // The frame's own choice of transparent pixels, within the box, is tried
  // too: it may code shorter still.
  given_.resize(count);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(y0 + y - top) * static_cast<size_t>(width) + (x0 - left);
    for (int32_t x = 0; x < w; ++x) {
      given_[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
          row[x] == kNothing ? transparent : row[x];
    }
  }
}

// Writes to its own slot of trials_ and only reads the shared inputs, which lets trials of one
// frame run at the same time.
void FrameOptimizer::Trial(size_t i) {
  TrialResult& t = trials_[i];
  if (!t.table) t.table = std::make_unique<LzwTable>(settings_.minCodeSize);
  const size_t count = wanted_.size();
  const LzwTableRule rule = kRules[i % 2];
  if (settings_.lossy > 0) {
    const LossyFrame lossy{wanted_.data(), under_.data(), pending_->width, count};
    t.codes = EncodeLossyLzw(lossy, settings_.colors.data(), settings_.transparent, settings_.lossy, rule, *t.table,
                             t.chosen);
  } else if (i < 2) {
    t.codes = EncodeLzwChoosing(choices_.data(), count, rule, *t.table, t.chosen);
  } else {
    t.codes = EncodeLzw(given_.data(), count, rule, *t.table);
  }
}

void FrameOptimizer::TakeShortest() {
  // Each pair under the two table rules, the reset rule on a tie; of the
  // lossless pairs the choosing one on a tie.
  auto shorter = [this](size_t a) { return trials_[a + 1].codes.size() < trials_[a].codes.size() ? a + 1 : a; };
  size_t best = shorter(0);
  bool given = false;
  if (pendingTrials_ == 4) {
    const size_t exact = shorter(2);
    given = trials_[exact].codes.size() < trials_[best].codes.size();
    if (given) best = exact;
  }
  pending_->codes = std::move(trials_[best].codes);
  trials_[best].codes.clear();
  // The plain encoding fills no chosen list, since its pixels are given_ itself.
  const std::vector<uint8_t>& chosen = given ? given_ : trials_[best].chosen;
  const int32_t sw = settings_.screenWidth;
  const int32_t w = pending_->width;
  for (int32_t y = 0; y < pending_->height; ++y) {
    uint8_t* screen =
        screen_.data() + static_cast<size_t>(pending_->top + y) * static_cast<size_t>(sw) + pending_->left;
    const uint8_t* values = chosen.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      // A transparent pixel leaves the screen as it was, so with a lossy level an earlier near
      // colour stays in the model.
      if (values[x] != settings_.transparent) screen[x] = values[x];
    }
  }
}

std::optional<CodedFrame> FrameOptimizer::End() {
  if (merged_) return std::nullopt;
  if (pendingTrials_ > 0) TakeShortest();
  // Done after the frame's pixels are entered, because the next frame is drawn on the screen as
  // this one's disposal leaves it.
  if (clears_) {
    const int32_t sw = settings_.screenWidth;
    for (int32_t y = clearY0_; y <= clearY1_; ++y) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(y) * sw + clearX0_;
      std::fill_n(screen_.begin() + at, clearX1_ - clearX0_ + 1, kNothing);
      if (!exact_.empty()) std::fill_n(exact_.begin() + at, clearX1_ - clearX0_ + 1, kNothing);
    }
  }
  std::optional<CodedFrame> done;
  // The two swaps also leave pending_ empty. For the first frame held_ was empty, so nothing is
  // returned.
  done.swap(held_);
  held_.swap(pending_);
  return done;
}

std::optional<CodedFrame> FrameOptimizer::Finish() { return std::exchange(held_, std::nullopt); }

}  // namespace gifapi
