#include "colour_step.h"

namespace gifconv {

bool BuildingPalette(const ReadingState& s) {
  using namespace std::chrono_literals;
  constexpr auto kQuiet = 700ms;
  // The mean pause between the reading stage's checkpoints times this: a
  // decoder that slows down somewhat stays "reading".
  constexpr int kSlowerThanReading = 20;
  if (s.step != 0 || s.silence < kQuiet) return false;
  if (s.total > 0 && s.progress >= s.total - 1) return true;
  return s.progress > 0 && s.silence >= s.stageToLastCheckpoint * kSlowerThanReading / s.progress;
}

}  // namespace gifconv
