/*
 * Checks how DelayClock turns durations in units of 100 nanoseconds into GIF delays in hundredths
 * of a second. A clock keeps its position between calls to Next, so whole lists are fed to it.
 */
#include "gif/delay_clock.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace gifapi {
namespace {

std::vector<int> DelaysOf(const std::vector<int64_t>& durations) {
  DelayClock clock;
  std::vector<int> delays;
  for (int64_t d : durations) delays.push_back(clock.Next(d));
  return delays;
}

// A delay is the step between two rounded end times. At 15 per second the ends 6.67, 13.33 and
// 20.00 round to 7, 13 and 20, giving 7, 6, 7.
TEST(DelayClock, DelaysAddUpToTheRoundedEndTimes) {
  const struct {
    std::vector<int64_t> durations;
    std::vector<int> delays;
  } kCases[] = {
      {{666'666, 666'666, 666'666, 666'666, 666'666, 666'666}, {7, 6, 7, 7, 6, 7}},  // 15 per second
      {{333'333, 333'334, 333'333, 333'333, 333'334, 333'333}, {3, 4, 3, 3, 4, 3}},  // 30, frame by frame
      {{166'666, 166'667, 166'667, 166'666}, {2, 1, 2, 2}},                          // 60, frame by frame
      {{500'000, 500'000, 500'000}, {5, 5, 5}},                                      // whole hundredths
      {{250'000, 250'000, 250'000, 500'000}, {3, 2, 3, 5}},
      {{0, 40'000, 20'000, 100'000}, {0, 0, 1, 1}},
      {{-5, 100'000}, {0, 1}},
      {{INT64_MAX, INT64_MAX, 100'000}, {0xFFFF, 0, 0}},  // longest delay; the end saturates
  };
  for (const auto& c : kCases) EXPECT_EQ(DelaysOf(c.durations), c.delays);
}

TEST(DelayClock, ThirtyFramesAtFifteenPerSecondLastTwoSeconds) {
  const std::vector<int> delays = DelaysOf(std::vector<int64_t>(30, 666'666));
  // The durations add up to 19,999,980, which rounds to 200; thirty delays cut to 6 would give
  // 180.
  EXPECT_EQ(std::accumulate(delays.begin(), delays.end(), 0), 200);
  EXPECT_EQ(DelayClock::DurationOf(7), 700'000);
}

}  // namespace
}  // namespace gifapi
