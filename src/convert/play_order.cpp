/*
 * Builds the order of frames, then marks each frame's last showing.
 */
#include "convert/play_order.h"

namespace gifapi {

PlayOrder MakePlayOrder(size_t count, bool reverse, bool bounce) {
  PlayOrder order;
  for (size_t i = 0; i < count; ++i) order.frames.push_back(reverse ? count - 1 - i : i);
  if (bounce && count > 1) {
    // Unreversed, four frames become 0 1 2 3 2 1.
    for (size_t i = count - 1; i-- > 1;) order.frames.push_back(order.frames[i]);
  }
  order.lastUse.assign(order.frames.size(), false);
  std::vector<bool> seen(count, false);
  // Walked backwards, the first meeting with a frame is its last use.
  for (size_t k = order.frames.size(); k-- > 0;) {
    if (!seen[order.frames[k]]) order.lastUse[k] = true;
    seen[order.frames[k]] = true;
  }
  return order;
}

}  // namespace gifapi
