#include "gif/lzw_encoder.h"

#include <utility>

namespace gifapi {

namespace {

struct ExactPicker {
  const uint8_t* values;
  int Root(const LzwTable&, size_t pos) const { return values[pos]; }
  int Extend(const LzwTable& table, int code, size_t pos) const { return table.Child(code, values[pos]); }
};

// Where a pixel may take either value, the string is grown the way that
// reaches further: both ways are followed to the string's end (later choices
// first trying the kind of value the pixel before took) and the longer path
// is taken whole.
class ChoosingPicker {
 public:
  ChoosingPicker(const PixelChoice* pixels, size_t count, uint8_t* chosen)
      : pixels_(pixels), count_(count), chosen_(chosen) {}

  int Root(const LzwTable& table, size_t pos) {
    path_.clear();
    pathAt_ = 0;
    const PixelChoice& p = pixels_[pos];
    // A value's code is its single-value string.
    if (p.own == p.other) return Take(pos, {p.own, p.own});
    return TakeLonger(table, pos, {p.own, p.own}, {p.other, p.other});
  }

  int Extend(const LzwTable& table, int code, size_t pos) {
    if (pathAt_ < path_.size()) return Take(pos, path_[pathAt_++]);
    if (!path_.empty()) return kLzwNoCode;  // the path taken ends here
    const PixelChoice& p = pixels_[pos];
    const int own = table.Child(code, p.own);
    const int other = p.own == p.other ? kLzwNoCode : table.Child(code, p.other);
    if (other == kLzwNoCode) return own == kLzwNoCode ? kLzwNoCode : Take(pos, {own, p.own});
    if (own == kLzwNoCode) return Take(pos, {other, p.other});
    return TakeLonger(table, pos, {own, p.own}, {other, p.other});
  }

 private:
  struct Step {
    int code;
    uint8_t value;
  };

  int Take(size_t pos, Step step) {
    chosen_[pos] = step.value;
    return step.code;
  }

  // The steps after pixel pos (taken as `step`) to where the string ends.
  void Follow(const LzwTable& table, Step step, size_t pos, std::vector<Step>& out) const {
    out.clear();
    bool tookOther = step.value != pixels_[pos].own;
    int code = step.code;
    for (size_t i = pos + 1; i < count_; ++i) {
      const PixelChoice& p = pixels_[i];
      const uint8_t first = tookOther ? p.other : p.own;
      const uint8_t second = tookOther ? p.own : p.other;
      int next = table.Child(code, first);
      uint8_t value = first;
      if (next == kLzwNoCode && second != first) {
        next = table.Child(code, second);
        value = second;
      }
      if (next == kLzwNoCode) break;
      tookOther = value != p.own;
      code = next;
      out.push_back({code, value});
    }
  }

  int TakeLonger(const LzwTable& table, size_t pos, Step own, Step other) {
    Follow(table, own, pos, ownPath_);
    Follow(table, other, pos, otherPath_);
    // Ties go to `other` (the transparent index): long runs of it are what
    // the table learns best.
    const bool takeOther = otherPath_.size() >= ownPath_.size();
    path_.swap(takeOther ? otherPath_ : ownPath_);
    pathAt_ = 0;
    return Take(pos, takeOther ? other : own);
  }

  const PixelChoice* pixels_;
  size_t count_;
  uint8_t* chosen_;
  // Once a choice has been looked ahead, the rest of the string follows it.
  std::vector<Step> path_;
  size_t pathAt_ = 0;
  std::vector<Step> ownPath_, otherPath_;
};

}  // namespace

std::vector<uint8_t> EncodeLzw(const uint8_t* values, size_t count, LzwTableRule rule, LzwTable& table) {
  ExactPicker picker{values};
  return EncodeLzwWith(picker, count, rule, table);
}

std::vector<uint8_t> EncodeLzw(const uint8_t* values, size_t count, int minCodeSize, LzwTableRule rule) {
  LzwTable table(minCodeSize);
  return EncodeLzw(values, count, rule, table);
}

std::vector<uint8_t> EncodeLzwShortest(const uint8_t* values, size_t count, int minCodeSize) {
  LzwTable table(minCodeSize);
  ExactPicker picker{values};
  std::vector<uint8_t> reset = EncodeLzwWith(picker, count, LzwTableRule::kResetWhenFull, table);
  std::vector<uint8_t> kept = EncodeLzwWith(picker, count, LzwTableRule::kKeepFullTable, table);
  return kept.size() < reset.size() ? kept : reset;
}

std::vector<uint8_t> EncodeLzwChoosing(const PixelChoice* pixels, size_t count, LzwTableRule rule, LzwTable& table,
                                       std::vector<uint8_t>& chosen) {
  chosen.assign(count, 0);
  ChoosingPicker picker(pixels, count, chosen.data());
  return EncodeLzwWith(picker, count, rule, table);
}

std::vector<uint8_t> EncodeLzwChoosing(const PixelChoice* pixels, size_t count, int minCodeSize,
                                       std::vector<uint8_t>& chosen) {
  LzwTable table(minCodeSize);
  std::vector<uint8_t> best;
  for (const LzwTableRule rule : {LzwTableRule::kResetWhenFull, LzwTableRule::kKeepFullTable}) {
    std::vector<uint8_t> values;
    std::vector<uint8_t> codes = EncodeLzwChoosing(pixels, count, rule, table, values);
    if (best.empty() || codes.size() < best.size()) {
      best = std::move(codes);
      chosen = std::move(values);
    }
  }
  return best;
}

}  // namespace gifapi
