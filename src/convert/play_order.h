#pragma once
// The order in which the write loop takes the frames made in stage 0.

#include <cstddef>
#include <vector>

namespace gifapi {

struct PlayOrder {
  std::vector<size_t> frames;  // frame index of each GIF frame
  // True at the last GIF frame showing its frame: the frame may go then.
  std::vector<bool> lastUse;
  size_t size() const { return frames.size(); }
};

// 0..count-1, reversed when asked; a bounce then plays the result forwards
// and back without showing either end twice (2 count - 2 frames, count when
// fewer than 2).
PlayOrder MakePlayOrder(size_t count, bool reverse, bool bounce);

}  // namespace gifapi
