#pragma once
// The part of a video's time a conversion reads, and how fast it plays: each
// decoded sample's time is mapped onto the output's clock as if the video
// began at the span's start and ran `speed` / 1000 times as fast.

#include <cstdint>
#include <limits>

#include "common/edit_options.h"

namespace gifapi {

class SampleSpan {
 public:
  SampleSpan() = default;
  // Times in 100-ns units; `end` <= start means to the end of the video.
  SampleSpan(int64_t start, int64_t end, int32_t speed);

  // The whole video at its own speed: samples keep their times exactly.
  bool IsWhole() const { return start_ == 0 && end_ == kNoEnd && speed_ == kNormalSpeed; }
  int64_t Start() const { return start_; }
  // The span's length in the video's time, within a video of `duration`.
  int64_t LengthWithin(int64_t duration) const;
  // The length on the output's clock of `sourceTicks` of video.
  int64_t OnOutputClock(int64_t sourceTicks) const;

  enum class Use : uint8_t { kBefore, kInside, kPast };
  struct Mapped {
    Use use = Use::kInside;
    int64_t duration = 0;  // on the output's clock
    // Where the output's clock stands at the sample's start.
    int64_t clock = 0;
  };
  // Where a sample shown from `time` for `duration` falls, and what of its
  // duration the span keeps. Samples are given in presentation order.
  Mapped Map(int64_t time, int64_t duration);

 private:
  static constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();
  int64_t start_ = 0;
  int64_t end_ = kNoEnd;
  int32_t speed_ = kNormalSpeed;
  bool began_ = false;
  int64_t shown_ = 0;  // the output clock at the end of the last sample inside
};

}  // namespace gifapi
