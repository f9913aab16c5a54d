#include "gif/lossy_lzw_encoder.h"

#include <algorithm>
#include <utility>

#include "gif/lzw_encoder.h"

namespace gifapi {

namespace {

constexpr uint8_t kBackground = 255;
constexpr int kSelf = -2;  // a string's first pixel: its code is its value

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

Rgb ColorOf(const GifColor& c) {
  return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue)};
}

float Distance2(const Rgb& a, const Rgb& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// For each colour, the colours within the bound of it, nearest first (at
// most kNeighbours; the colour itself first).
constexpr size_t kNeighbours = 24;
struct Neighbours {
  std::vector<uint8_t> of[256];
};

Neighbours FindNeighbours(const GifColor* colors, uint8_t transparent, float bound2) {
  Neighbours n;
  std::vector<std::pair<float, uint8_t>> near;
  for (int c = 0; c < transparent; ++c) {
    near.clear();
    for (int v = 0; v < transparent; ++v) {
      const float d = Distance2(ColorOf(colors[c]), ColorOf(colors[v]));
      if (v == c || d <= bound2) near.emplace_back(v == c ? -1.0f : d, static_cast<uint8_t>(v));
    }
    const size_t keep = std::min(near.size(), kNeighbours);
    std::partial_sort(near.begin(), near.begin() + static_cast<ptrdiff_t>(keep), near.end());
    for (size_t i = 0; i < keep; ++i) n.of[c].push_back(near[i].second);
  }
  return n;
}

class LossyPicker {
 public:
  LossyPicker(const LossyFrame& frame, const GifColor* colors, const Neighbours& neighbours, uint8_t transparent,
              float bound, uint8_t* chosen)
      : frame_(frame),
        neighbours_(neighbours),
        transparent_(transparent),
        bound_(bound),
        bound2_(bound * bound),
        chosen_(chosen),
        errorRow_(static_cast<size_t>(frame.width) + 2),
        errorNext_(static_cast<size_t>(frame.width) + 2) {
    for (int i = 0; i < 256; ++i) colors_[i] = ColorOf(colors[i]);
  }

  int Root(const LzwTable& table, size_t pos) {
    path_.clear();
    pathAt_ = 0;
    const uint8_t wanted = frame_.wanted[pos];
    if (wanted == kBackground) return Commit(pos, transparent_, nullptr, {});
    const Rgb want = Want(pos, wanted);
    // Any colour near enough may start the string: the nearest few to the
    // colour wanted are followed, and the one that reaches furthest taken.
    Nearest nearest;
    Candidate through{transparent_, transparent_, 0.0f};
    if (Acceptable(through, pos, want)) nearest.Add(through);
    for (const uint8_t v : neighbours_.of[wanted]) {
      Candidate c{v, v, 0.0f};
      if (Acceptable(c, pos, want)) nearest.Add(c);
    }
    if (nearest.n == 1) return CommitStep(pos, nearest.found[0], want);
    return TakeLongest(table, pos, nearest.found, nearest.n, want);
  }

  int Extend(const LzwTable& table, int code, size_t pos) {
    const uint8_t wanted = frame_.wanted[pos];
    if (pathAt_ < path_.size()) {
      const Candidate step = path_[pathAt_++];
      return CommitStep(pos, step, wanted == kBackground ? Rgb{} : Want(pos, wanted));
    }
    if (!path_.empty()) return kLzwNoCode;  // the path taken ends here
    if (wanted == kBackground) {
      const int next = table.Child(code, transparent_);
      return next == kLzwNoCode ? kLzwNoCode : Commit(pos, transparent_, nullptr, {}, next);
    }
    const Rgb want = Want(pos, wanted);
    // The nearest few acceptable ways on.
    Nearest nearest;
    for (int child = table.FirstChild(code); child != kLzwNoCode; child = table.NextSibling(child)) {
      Candidate c{child, table.LastValue(child), 0.0f};
      if (Acceptable(c, pos, want)) nearest.Add(c);
    }
    if (nearest.n == 0) return kLzwNoCode;
    if (nearest.n == 1) return CommitStep(pos, nearest.found[0], want);
    return TakeLongest(table, pos, nearest.found, nearest.n, want);
  }

 private:
  static constexpr size_t kLookedAt = 8;

  struct Candidate {
    int code;
    uint8_t value;
    float distance;  // squared, to the colour wanted with its carried error
  };

  // The kLookedAt nearest candidates, nearest first; of equals the first.
  struct Nearest {
    Candidate found[kLookedAt];
    size_t n = 0;
    void Add(const Candidate& c) {
      size_t at = n < kLookedAt ? n++ : kLookedAt;
      while (at > 0 && found[at - 1].distance > c.distance) {
        if (at < kLookedAt) found[at] = found[at - 1];
        --at;
      }
      if (at < kLookedAt) found[at] = c;
    }
  };

  // The colour `value` shows at pos; null where it would show the background.
  const Rgb* ColorAt(uint8_t value, size_t pos) const {
    if (value != transparent_) return &colors_[value];
    const uint8_t shown = frame_.shown[pos];
    return shown == kBackground ? nullptr : &colors_[shown];
  }

  bool IsExact(uint8_t value, size_t pos) const {
    const uint8_t wanted = frame_.wanted[pos];
    return value == wanted || (value == transparent_ && frame_.shown[pos] == wanted);
  }

  // Exact, or within the bound of the exact colour; sets the candidate's
  // distance to the colour wanted with its carried error, which ranks the
  // candidates (so the error steers the choice without narrowing it).
  bool Acceptable(Candidate& c, size_t pos, const Rgb& want) const {
    const Rgb* color = ColorAt(c.value, pos);
    if (!color) return false;
    c.distance = Distance2(*color, want);
    return IsExact(c.value, pos) || Distance2(*color, colors_[frame_.wanted[pos]]) <= bound2_;
  }

  // How far the string reaches from `code` (pixel pos) on: exact values
  // first (showing through first after a pixel that showed through, as runs
  // of it are what the table learns best), else the nearest within the
  // bound of the exact colour; the carried error is left out of this guess.
  void Follow(const LzwTable& table, int code, size_t pos, std::vector<Candidate>& out) const {
    out.clear();
    bool through = table.LastValue(code) == transparent_;
    for (size_t i = pos + 1; i < frame_.count; ++i) {
      const uint8_t wanted = frame_.wanted[i];
      int next = kLzwNoCode;
      uint8_t value = wanted;
      if (through && wanted != kBackground && frame_.shown[i] == wanted) {
        next = table.Child(code, transparent_);
        value = transparent_;
      }
      if (next == kLzwNoCode) {
        next = wanted == kBackground ? table.Child(code, transparent_) : table.Child(code, wanted);
        value = wanted == kBackground ? transparent_ : wanted;
      }
      if (next == kLzwNoCode && wanted != kBackground) {
        if (frame_.shown[i] == wanted) {
          next = table.Child(code, transparent_);
          value = transparent_;
        }
        float bestD = 0.0f;
        for (int child = table.FirstChild(code); (next == kLzwNoCode || bestD > 0.0f) && child != kLzwNoCode;
             child = table.NextSibling(child)) {
          const Rgb* color = ColorAt(table.LastValue(child), i);
          const float d = color ? Distance2(*color, colors_[wanted]) : 0.0f;
          if (color && d <= bound2_ && (next == kLzwNoCode || d < bestD)) {
            next = child;
            value = table.LastValue(child);
            bestD = d;
          }
        }
      }
      if (next == kLzwNoCode) break;
      through = value == transparent_;
      out.push_back({next, value, 0.0f});
      code = next;
    }
  }

  // Of the candidates (nearest first) the one whose string reaches furthest;
  // the rest of its string is then taken as followed.
  int TakeLongest(const LzwTable& table, size_t pos, const Candidate* candidates, size_t n, const Rgb& want) {
    size_t best = 0;
    for (size_t i = 0; i < n; ++i) {
      Follow(table, candidates[i].code, pos, trial_);
      if (i == 0 || trial_.size() > path_.size()) {
        path_.swap(trial_);
        best = i;
      }
    }
    pathAt_ = 0;
    return CommitStep(pos, candidates[best], want);
  }

  int CommitStep(size_t pos, const Candidate& c, const Rgb& want) {
    return Commit(pos, c.value, ColorAt(c.value, pos), want, c.code);
  }

  Rgb Want(size_t pos, uint8_t wanted) const {
    const size_t x = pos % static_cast<size_t>(frame_.width);
    const Rgb& e = errorRow_[x + 1];
    const Rgb& c = colors_[wanted];
    return {c.r + e.r, c.g + e.g, c.b + e.b};
  }

  // Records the pixel's value and spreads half its error (none for the
  // background) in Floyd-Steinberg's proportions: the whole error makes
  // noise that the table cannot reuse, costing bytes and quality alike. Returns `code`, or the
  // value itself for a string's first pixel.
  int Commit(size_t pos, uint8_t value, const Rgb* color, Rgb want, int code = kSelf) {
    chosen_[pos] = value;
    const size_t w = static_cast<size_t>(frame_.width);
    const size_t x = pos % w;
    if (x == 0 && pos > 0) {
      errorRow_.swap(errorNext_);
      std::fill(errorNext_.begin(), errorNext_.end(), Rgb{});
    }
    if (color) {
      const Rgb e{std::clamp(want.r - color->r, -bound_, bound_), std::clamp(want.g - color->g, -bound_, bound_),
                  std::clamp(want.b - color->b, -bound_, bound_)};
      Spread(errorRow_[x + 2], e, 7.0f / 32.0f);
      Spread(errorNext_[x], e, 3.0f / 32.0f);
      Spread(errorNext_[x + 1], e, 5.0f / 32.0f);
      Spread(errorNext_[x + 2], e, 1.0f / 32.0f);
    }
    return code == kSelf ? value : code;
  }

  static void Spread(Rgb& to, const Rgb& e, float share) {
    to.r += e.r * share;
    to.g += e.g * share;
    to.b += e.b * share;
  }

  const LossyFrame& frame_;
  const Neighbours& neighbours_;
  uint8_t transparent_;
  float bound_;
  float bound2_;
  uint8_t* chosen_;
  Rgb colors_[256];
  // Errors of this row and the next, one pixel of margin on each side.
  std::vector<Rgb> errorRow_, errorNext_;
  // Once a choice has been looked ahead, the rest of the string follows it.
  std::vector<Candidate> path_, trial_;
  size_t pathAt_ = 0;
};

}  // namespace

float LossyDistance(int level) { return static_cast<float>(level) * 0.5f; }

std::vector<uint8_t> EncodeLossyLzw(const LossyFrame& frame, const GifColor* colors, uint8_t transparent, int level,
                                    LzwTableRule rule, LzwTable& table, std::vector<uint8_t>& chosen) {
  const float bound = LossyDistance(level);
  const Neighbours neighbours = FindNeighbours(colors, transparent, bound * bound);
  chosen.assign(frame.count, 0);
  LossyPicker picker(frame, colors, neighbours, transparent, bound, chosen.data());
  return EncodeLzwWith(picker, frame.count, rule, table);
}

std::vector<uint8_t> EncodeLossyLzw(const LossyFrame& frame, const GifColor* colors, uint8_t transparent,
                                    int minCodeSize, int level, std::vector<uint8_t>& chosen) {
  LzwTable table(minCodeSize);
  std::vector<uint8_t> best;
  for (const LzwTableRule rule : {LzwTableRule::kResetWhenFull, LzwTableRule::kKeepFullTable}) {
    std::vector<uint8_t> values;
    std::vector<uint8_t> codes = EncodeLossyLzw(frame, colors, transparent, level, rule, table, values);
    if (best.empty() || codes.size() < best.size()) {
      best = std::move(codes);
      chosen = std::move(values);
    }
  }
  return best;
}

}  // namespace gifapi
