#pragma once
// Images with transparency: a GIF pixel is either fully opaque or fully
// transparent, so translucent input is brought to one of the two first.

#include <cstdint>

#include "common/argb_buffer.h"
#include "quant/color_weight_table.h"
#include "quant/colormap.h"

namespace gifapi {

// Alpha at or above this is opaque, below it transparent (one half).
inline constexpr uint32_t kOpaqueAlphaThreshold = 128;

// True when some pixel of `image` has alpha below 255.
bool HasTranslucentPixel(const ArgbBuffer& image);

// In place, for premultiplied pixels: alpha below one half becomes 0 in
// every byte; every other pixel is un-premultiplied (to nearest, at most 255)
// and gets alpha 255. Leaves an opaque image as it was.
void FlattenAlpha(ArgbBuffer& image);

// AddFrameToHistogram for a flattened image that adds only its opaque
// pixels; the weights come from the whole image, transparent pixels included,
// so the outline of a shape counts as an edge. For an image without
// transparent pixels the result is exactly AddFrameToHistogram's.
void AddOpaquePixelsToHistogram(ColorWeightTable& table, const ArgbBuffer& flattened);

// Adds a still image as loaded (premultiplied) to the histogram. An opaque
// image goes through AddFrameToHistogram unchanged, and the result is false;
// one with translucent pixels is flattened in place and only its opaque
// pixels are added, and the result is true.
bool AddStillToHistogram(ColorWeightTable& table, ArgbBuffer& image);

// RemapDithered for a flattened image (packed rows): transparent pixels get
// `transparentIndex` and take no part in the error diffusion, neither
// receiving error nor passing any on; opaque pixels are mapped to the
// palette's colours as opaque colours.
void RemapDitheredWithTransparency(const ArgbBuffer& input, IndexBuffer& output, const Colormap& palette,
                                   uint8_t transparentIndex);

}  // namespace gifapi
