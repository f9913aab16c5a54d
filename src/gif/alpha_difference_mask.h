#pragma once
// Which pixels of a flattened frame (alpha 0 or 255 only) changed against
// what the screen shows, transparency included.

#include "gif/difference_mask.h"

namespace gifapi {

// The difference mask of `current` against `shown` (same size), where a
// pixel also counts as changed when it turns opaque or transparent; two
// transparent pixels are equal whatever else they hold. The tolerance and
// the clean-up of isolated unchanged pixels are MakeDifferenceMask's.
DifferenceMask MakeAlphaDifferenceMask(const ArgbBuffer& current, const ArgbBuffer& shown, ChangeRect& rect);

// The bounding box of the pixels opaque in `shown` and transparent in
// `current` (same size): what must be cleared before `current` is drawn.
ChangeRect VanishingRect(const ArgbBuffer& current, const ArgbBuffer& shown);

}  // namespace gifapi
