#pragma once
// The canvas an animated WebP file is drawn on, in premultiplied B, G, R, A:
// each frame alpha-blended over it or replacing its rectangle, a disposed
// frame's rectangle cleared. It begins transparent: the file's background
// colour is a hint the format lets a player ignore, as browsers do, and the
// frames are shown over black, as the transparent pixels of other videos are.

#include <cstdint>

#include "common/argb_buffer.h"

namespace gifapi::platform {

class AnimationCanvas {
 public:
  // A transparent canvas of that size (checked by the caller).
  void Reset(int32_t width, int32_t height);
  void Release() { pixels_.Reset(); }
  // `picture` (premultiplied, lying inside the canvas at x, y) blended by
  // "over", or copied.
  void Draw(const ArgbBuffer& picture, int32_t x, int32_t y, bool blend);
  // Makes the rectangle transparent.
  void Clear(int32_t x, int32_t y, int32_t width, int32_t height);
  // The canvas over black: rows of B, G, R, 255, `pitch` bytes apart.
  void WriteOpaque(uint8_t* out, int32_t pitch) const;

 private:
  ArgbBuffer pixels_;
};

}  // namespace gifapi::platform
