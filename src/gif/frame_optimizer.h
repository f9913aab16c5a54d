#pragma once
// Makes frames smaller without changing what any composed frame shows (or,
// with a lossy level, within a colour distance): each frame reduced to the
// rectangle that really changes the screen, each pixel that shows the same
// either way coded as its own index or as transparent, whichever the LZW
// codes shorter, and a frame that shows nothing new merged into the delay of
// the frame before.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "gif/gif_writer.h"

namespace gifapi {

// A frame ready for the stream: its rectangle, control values and image data
// (the LZW code stream, not yet cut into sub-blocks).
struct CodedFrame {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t delay = 0;
  uint8_t disposal = 0;
  std::vector<uint8_t> codes;
};

struct FrameOptimizerSettings {
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  std::array<GifColor, 256> colors{};  // the colour table
  uint8_t transparent = kTransparentIndex;
  int minCodeSize = 8;
  int lossy = 0;  // 0 lossless, else 1..kMaxLossyLevel
};

class FrameOptimizer {
 public:
  explicit FrameOptimizer(const FrameOptimizerSettings& settings);

  // A frame as the frame encoders make it (kTransparentIndex shows what is
  // under; rows `width` apart). Returns the frame held before it once that
  // one is final: every frame is held until the next shows it is not merged.
  std::optional<CodedFrame> Add(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t height,
                                uint16_t delay, uint8_t disposal);
  // The frame still held.
  std::optional<CodedFrame> Finish();

 private:
  std::vector<uint8_t>& Exact() { return settings_.lossy > 0 ? exact_ : screen_; }

  // The box x0..x1, y0..y1 (inclusive, inside the frame) coded; the screen
  // then shows it.
  CodedFrame Encode(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1);

  FrameOptimizerSettings settings_;
  // What the screen shows, kTransparentIndex where nothing is drawn; and,
  // with a lossy level, what it would show without it, which every pixel
  // stays near. The lossless form reads screen_ for both.
  std::vector<uint8_t> screen_;
  std::vector<uint8_t> exact_;
  std::optional<CodedFrame> held_;
};

}  // namespace gifapi
