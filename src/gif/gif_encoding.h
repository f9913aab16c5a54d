#pragma once

namespace gifapi {

inline constexpr int kMaxLossyLevel = 200;

// How a GifWriter codes its frames. The default writes each frame as given.
struct GifEncoding {
  // Smallest frames that compose to exactly the same pictures, and the
  // smallest colour table (and code size) for the palette.
  bool optimize = false;
  // With optimize: 1..kMaxLossyLevel lets colours move within a distance
  // (see LossyDistance) for shorter codes; 0 keeps them exact.
  int lossy = 0;
};

}  // namespace gifapi
