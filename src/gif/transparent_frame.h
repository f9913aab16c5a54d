#pragma once
// The transparent kind of frame (see FrameKind): its pure preparation and
// the ordered fix-up that depends on the frame before it.
//
// Frames are flattened (alpha 0 or 255 only), each coded as the rectangle
// that changed against what the screen shows, unchanged and transparent
// pixels index 255. A pixel can become transparent again only through the
// disposal of the frame before it: when a frame has pixels that were opaque
// in the frame before, that earlier frame is written with "restore to
// background" over the bounding box of its own rectangle and those pixels,
// and the new frame redraws what it shows inside that box. Every other frame
// keeps what it drew. Frames of another size than the screen are placed at
// (0, 0), clipped to the screen, with transparency around them.

#include <cstdint>

#include "common/argb_buffer.h"
#include "gif/prepared_frame.h"
#include "quant/colormap.h"

namespace gifapi {

// A screen-sized copy of `frame` placed at (0, 0); transparent where the
// frame does not reach.
ArgbBuffer OnScreen(const ArgbBuffer& frame, int32_t width, int32_t height);

// `current` as the rectangle that changed against `previous` on the screen
// (both placed with OnScreen; null pixels: an empty screen), unchanged and
// transparent pixels index 255. When pixels that `previous` shows turn
// transparent, the frame is left for RedrawAgainstCleared (againstCleared
// set, no indices). No frame at all when the screen is empty.
PreparedFrame PrepareTransparentFrame(const ArgbBuffer& current, const ArgbBuffer& previous, uint16_t delay,
                                      const Colormap& palette, int32_t screenWidth, int32_t screenHeight);

// On the writer's thread, before `held` (the frame before `frame`, null
// when none is held) is written: widens `held` over the pixels that vanish
// and makes it clear its rectangle, then prepares `frame` against the screen
// that clearing leaves.
void RedrawAgainstCleared(PreparedFrame* held, PreparedFrame& frame);

}  // namespace gifapi
