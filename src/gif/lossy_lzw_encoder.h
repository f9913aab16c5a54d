#pragma once
// Lossy GIF LZW: a string may grow by a pixel whose colour is near the one
// wanted, and the error made is carried to the pixels not yet coded, as
// dithering carries it, so that flat areas do not band.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/gif_encoding.h"
#include "gif/gif_writer.h"
#include "gif/lzw_encoder.h"

namespace gifapi {

// A frame's rectangle for the lossy encoder; 255 in `wanted` and `shown`
// stands for the background (nothing drawn).
struct LossyFrame {
  const uint8_t* wanted;  // the palette index the pixel should show
  const uint8_t* shown;   // what the screen shows there before the frame
  int32_t width;
  size_t count;  // width * rows
};

// The colour distance (R, G, B, 0..255 each) a pixel may be off at a level.
float LossyDistance(int level);

// The shorter code stream under either table rule. `colors` are the table's
// entries (256); `transparent` is the code that shows what is under. Where
// the background is wanted, only `transparent` is used. `chosen` receives
// each pixel's code.
std::vector<uint8_t> EncodeLossyLzw(const LossyFrame& frame, const GifColor* colors, uint8_t transparent,
                                    int minCodeSize, int level, std::vector<uint8_t>& chosen);
// The same under one rule, with a table of the code size wanted.
std::vector<uint8_t> EncodeLossyLzw(const LossyFrame& frame, const GifColor* colors, uint8_t transparent, int level,
                                    LzwTableRule rule, LzwTable& table, std::vector<uint8_t>& chosen);

}  // namespace gifapi
