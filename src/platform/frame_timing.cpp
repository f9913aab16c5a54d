#include "platform/frame_timing.h"

#include <limits>

namespace gifapi::platform {
namespace {

constexpr int64_t kUnfit = std::numeric_limits<int64_t>::min();

bool SubOverflows(int64_t a, int64_t b, int64_t& out) { return __builtin_sub_overflow(a, b, &out); }
bool AddOverflows(int64_t a, int64_t b, int64_t& out) { return __builtin_add_overflow(a, b, &out); }

Status NoDuration() { return Status(ErrorCode::kUnsupported, "the stream gives no duration"); }

}  // namespace

void FrameClock::Place(const FrameStamp& frame, const FrameStamp* next, SampleRead& read) {
  const int64_t ownDuration = frame.duration;
  int64_t end = 0;
  bool hasEnd = false;
  if (frame.hasTime) {
    if (next && next->hasTime && next->time > frame.time) {
      end = next->time;
      hasEnd = true;
      int64_t ownEnd = 0;
      if (ownDuration <= 0 || AddOverflows(frame.time, ownDuration, ownEnd) || ownEnd != end) durationsAgree_ = false;
    } else if (!next && ownDuration > 0 && durationsAgree_) {
      hasEnd = !AddOverflows(frame.time, ownDuration, end);
    }
  }
  // A frame that the next one does not end (times out of order, or the next
  // without one) keeps its own duration while the durations have agreed, or
  // when the stream has no nominal interval.
  const bool useOwn = ownDuration > 0 && (hasEnd || durationsAgree_ || !nominal_);

  read.time = frame.hasTime ? Ticks(frame.time) : nextTime_;
  read.durationStatus = Status::Ok();
  // Both ends converted, so that the durations of a stream add up to its
  // length instead of accumulating the rounding of each one; an end beyond
  // the tick range leaves the frame's own duration.
  const int64_t endTime = hasEnd ? Ticks(end) : kUnfit;
  int64_t span = 0;
  if (endTime != kUnfit && read.time != kUnfit && !SubOverflows(endTime, read.time, span)) {
    read.duration = span;
  } else if (useOwn) {
    read.duration = Ticks(ownDuration);
  } else if (nominal_) {
    read.duration = *nominal_;
  } else {
    read.duration = 0;
    read.durationStatus = NoDuration();
  }
  if (read.time == kUnfit) read.time = nextTime_;
  if (read.duration < 0) {
    read.duration = 0;
    read.durationStatus = NoDuration();
  }
  if (AddOverflows(read.time, read.duration, nextTime_)) nextTime_ = read.time;
}

}  // namespace gifapi::platform
