// The clock both video readers place their frames with, over sequences of
// presentation times as containers give them.
#include "platform/frame_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace gifapi::platform {
namespace {

constexpr int64_t kNone = -1;  // an expected duration that comes with a failure status

FrameStamp At(int64_t time, int64_t duration = 0) { return {true, time, duration}; }
FrameStamp Untimed(int64_t duration = 0) { return {false, 0, duration}; }

struct Placed {
  int64_t time;
  int64_t duration;  // kNone: no duration
  bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "{" << p.time << ", " << p.duration << "}";
}

// Each frame placed with the one after it as its next, the last with none.
std::vector<Placed> PlaceAll(FrameClock& clock, const std::vector<FrameStamp>& frames) {
  std::vector<Placed> placed;
  for (size_t i = 0; i < frames.size(); ++i) {
    SampleRead read;
    clock.Place(frames[i], i + 1 < frames.size() ? &frames[i + 1] : nullptr, read);
    placed.push_back({read.time, read.durationStatus.ok() ? read.duration : kNone});
    if (!read.durationStatus.ok()) {
      EXPECT_EQ(read.duration, 0);
    }
  }
  return placed;
}

// A millisecond time base, as Matroska has it.
int64_t Milliseconds(int64_t ms) { return ms * 10'000; }

TEST(FrameClockTest, SequencesOfTimes) {
  constexpr int64_t k25 = 400'000;  // 1/25 s
  const struct {
    const char* name;
    std::optional<int64_t> nominal;
    std::vector<FrameStamp> frames;
    std::vector<Placed> expected;
  } kCases[] = {
      {"constant rate: the last keeps its own duration",
       k25,
       {At(0, 40), At(40, 40), At(80, 40), At(120, 30)},
       {{0, k25}, {k25, k25}, {2 * k25, k25}, {3 * k25, 300'000}}},
      {"24 then 60 a second, nominal durations: each lasts to the next, the last the nominal interval",
       k25,
       {At(0, 42), At(42, 42), At(83, 42), At(125, 42), At(142, 42), At(158, 42)},
       {{0, 420'000},
        {420'000, 410'000},
        {830'000, 420'000},
        {1'250'000, 170'000},
        {1'420'000, 160'000},
        {1'580'000, k25}}},
      {"a gap: the frame before it stands for it",
       333'333,
       {At(0, 33), At(33, 33), At(100, 33), At(133, 33)},
       {{0, 330'000}, {330'000, 670'000}, {1'000'000, 330'000}, {1'330'000, 333'333}}},
      {"a gap without a frame rate: the last keeps its own duration",
       std::nullopt,
       {At(0, 33), At(100, 33)},
       {{0, 1'000'000}, {1'000'000, 330'000}}},
      {"the last without a duration: the nominal interval",
       k25,
       {At(0, 40), At(40, 40), At(80)},
       {{0, k25}, {k25, k25}, {2 * k25, k25}}},
      {"no durations and no frame rate: the last has none", std::nullopt, {At(0), At(40)}, {{0, k25}, {k25, kNone}}},
      {"times before the start (a decoder's delay)",
       k25,
       {At(-80, 40), At(-40, 40), At(0, 40)},
       {{-2 * k25, k25}, {-k25, k25}, {0, k25}}},
      {"times out of order: a frame the next does not end lasts the nominal interval",
       k25,
       {At(0, 40), At(80, 40), At(40, 40), At(120, 40)},
       {{0, 2 * k25}, {2 * k25, k25}, {k25, 2 * k25}, {3 * k25, k25}}},
      {"times out of order, no frame rate: their own durations",
       std::nullopt,
       {At(0, 40), At(80, 30), At(40, 40)},
       {{0, 2 * k25}, {2 * k25, 300'000}, {k25, k25}}},
      {"a repeated time: the first keeps its own duration while the durations agree",
       k25,
       {At(0, 40), At(0, 40), At(40, 40)},
       {{0, k25}, {0, k25}, {k25, k25}}},
      {"frames without times follow the previous end",
       k25,
       {At(0, 40), Untimed(30), Untimed(), At(200, 40)},
       {{0, k25}, {k25, 300'000}, {700'000, k25}, {2'000'000, k25}}},
  };
  for (const auto& c : kCases) {
    FrameClock clock(c.nominal, Milliseconds);
    EXPECT_EQ(PlaceAll(clock, c.frames), c.expected) << c.name;
  }
}

// 30000/1001 frames a second in a 90 kHz time base: no tick count is exact,
// and the durations still add up to the last frame's end.
TEST(FrameClockTest, RoundedDurationsAddUpToTheEnd) {
  const auto ticks = [](int64_t units) { return (units * 1000 + 4) / 9; };
  std::vector<FrameStamp> frames;
  for (int64_t i = 0; i < 100; ++i) frames.push_back(At(i * 3003, 3003));
  FrameClock clock(333'667, ticks);
  const std::vector<Placed> placed = PlaceAll(clock, frames);
  const int64_t total = std::accumulate(placed.begin(), placed.end(), int64_t{0},
                                        [](int64_t sum, const Placed& p) { return sum + p.duration; });
  EXPECT_EQ(total, ticks(100 * 3003));
  EXPECT_EQ(placed[0].duration, 333'667);
  EXPECT_EQ(placed[1].duration, 333'666);
}

// Times at the ends of the range never overflow: what does not fit falls
// back on the previous end, a duration that cannot be told is reported so.
TEST(FrameClockTest, TimesBeyondTheRange) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const auto ticks = [](int64_t units) {
    return units > kMax / 10 || units < -(kMax / 10) ? std::numeric_limits<int64_t>::min() : units * 10;
  };
  FrameClock clock(std::nullopt, ticks);
  SampleRead read;
  clock.Place(At(0, 4), nullptr, read);
  EXPECT_EQ(read.time, 0);
  EXPECT_EQ(read.duration, 40);
  // Converts, but its end does not: its own duration.
  clock.Place(At(kMax / 10, 4), nullptr, read);
  EXPECT_EQ(read.time, kMax / 10 * 10);
  EXPECT_EQ(read.duration, 40);
  // Its time does not convert: shown where the frames before end.
  const int64_t before = clock.NextTime();
  clock.Place(At(kMax / 5, 4), nullptr, read);
  EXPECT_EQ(read.time, before);
  EXPECT_EQ(read.duration, 40);
  EXPECT_TRUE(read.durationStatus.ok());
  // A duration that does not convert is none.
  clock.Place(At(0, kMax / 5), nullptr, read);
  EXPECT_FALSE(read.durationStatus.ok());
  EXPECT_EQ(read.duration, 0);
}

TEST(FrameClockTest, ResumeAtPlacesTheNextUntimedFrame) {
  FrameClock clock(400'000);
  SampleRead read;
  clock.Place(At(0), nullptr, read);
  EXPECT_EQ(clock.NextTime(), 400'000);
  clock.ResumeAt(12'000'000);
  clock.Place(Untimed(), nullptr, read);
  EXPECT_EQ(read.time, 12'000'000);
  EXPECT_EQ(read.duration, 400'000);
  EXPECT_EQ(clock.NextTime(), 12'400'000);
}

}  // namespace
}  // namespace gifapi::platform
