#include "source/sample_span.h"

#include <algorithm>

namespace gifapi {

SampleSpan::SampleSpan(int64_t start, int64_t end, int32_t speed)
    : start_(std::max<int64_t>(start, 0)), end_(end > start ? end : kNoEnd), speed_(speed > 0 ? speed : kNormalSpeed) {}

int64_t SampleSpan::LengthWithin(int64_t duration) const {
  return std::max<int64_t>(std::min(end_, duration) - start_, 0);
}

int64_t SampleSpan::OnOutputClock(int64_t sourceTicks) const {
  if (speed_ == kNormalSpeed || sourceTicks <= 0) return sourceTicks;
  // floor(ticks * 1000 / speed) without the product, which a hostile
  // stream's times could carry past 64 bits; saturated beyond.
  const int64_t whole = sourceTicks / speed_;
  const int64_t rest = sourceTicks % speed_;
  if (whole > std::numeric_limits<int64_t>::max() / kNormalSpeed - 1) return std::numeric_limits<int64_t>::max();
  return whole * kNormalSpeed + rest * kNormalSpeed / speed_;
}

SampleSpan::Mapped SampleSpan::Map(int64_t time, int64_t duration) {
  if (IsWhole()) {
    Mapped whole{Use::kInside, duration, time};
    return whole;
  }
  if (time >= end_) return {Use::kPast, 0, 0};
  const int64_t sampleEnd = duration > kNoEnd - time ? kNoEnd : time + duration;
  // A sample that ends at the start (or one without a duration before it)
  // shows nothing of the span.
  if (sampleEnd <= start_ && (duration > 0 || time < start_)) return {Use::kBefore, 0, 0};
  const int64_t from = std::max(time, start_) - start_;
  const int64_t to = std::min(sampleEnd, end_) - start_;
  Mapped mapped;
  mapped.clock = OnOutputClock(from);
  if (!began_) {
    began_ = true;
    shown_ = mapped.clock;
  }
  const int64_t shownTo = OnOutputClock(to);
  mapped.duration = std::max<int64_t>(shownTo - shown_, 0);
  shown_ = std::max(shown_, shownTo);
  return mapped;
}

}  // namespace gifapi
