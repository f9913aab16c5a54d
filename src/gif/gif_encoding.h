#pragma once

#include <cstdint>

namespace gifapi {

inline constexpr int kMaxLossyLevel = 200;
inline constexpr int kLossyLadder[] = {20, 40, 70, 100, 140, 200};

// How a GifWriter codes its frames. The default writes each frame as given.
struct GifEncoding {
  // Smallest frames that compose to exactly the same pictures, and the
  // smallest colour table (and code size) for the palette.
  bool optimize = false;
  // With optimize: 1..kMaxLossyLevel lets colours move within a distance
  // (see LossyDistance) for shorter codes; 0 keeps them exact.
  int lossy = 0;
  // Above 0: the stream is also written at each greater level of
  // kLossyLadder at once, and the least lossy one within this many bytes is
  // kept in the end (none when none fits).
  int64_t maxBytes = 0;
};

}  // namespace gifapi
