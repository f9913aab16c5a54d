#pragma once
// The library makes no checkpoint while it builds the palette, between the
// reading stage and the writing stage. The host infers that step from a
// silence after the reading stage has run to its end.

#include <chrono>
#include <cstdint>

namespace gifconv {

struct ReadingState {
  int32_t step = -1;  // the last checkpoint's stage
  int32_t progress = 0;
  int32_t total = 0;
  std::chrono::steady_clock::duration stageToLastCheckpoint{};  // from the stage's first checkpoint
  std::chrono::steady_clock::duration silence{};                // since the last checkpoint
};

// True when the reading stage has ended and the writing stage has not begun.
// The end is its last unit by the count, or, since a video's count is only
// estimated from its duration (a longer audio track makes it too large), a
// silence many times the mean pause between its checkpoints so far.
bool BuildingPalette(const ReadingState& state);

}  // namespace gifconv
