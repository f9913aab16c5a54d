#pragma once
// Makes frames smaller without changing what any composed frame shows (or,
// with a lossy level, within a colour distance): each frame reduced to the
// rectangle that really changes the screen, each pixel that shows the same
// either way coded as its own index or as transparent, whichever the LZW
// codes shorter, and a frame that shows nothing new merged into the delay of
// the frame before.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gif/gif_writer.h"
#include "gif/lzw_encoder.h"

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

class ThreadPool;

class FrameOptimizer {
 public:
  explicit FrameOptimizer(const FrameOptimizerSettings& settings);

  // A frame as the frame encoders make it (kTransparentIndex shows what is
  // under; rows `width` apart). Returns the frame held before it once that
  // one is final: every frame is held until the next shows it is not merged.
  // The frame's trial encodings run on the pool's threads; the result is the
  // same for any pool.
  std::optional<CodedFrame> Add(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t height,
                                uint16_t delay, uint8_t disposal, ThreadPool* pool = nullptr);
  // The frame still held.
  std::optional<CodedFrame> Finish();

  // Add in three steps, for a writer that runs the trials of several streams
  // together: Begin in frame order returns how many trial encodings the
  // frame needs; each of them runs once through Trial (on any thread, in any
  // order, none of this optimizer's other calls meanwhile); End then returns
  // what Add returns.
  size_t Begin(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t height, uint16_t delay,
               uint8_t disposal);
  void Trial(size_t i);
  std::optional<CodedFrame> End();

 private:
  std::vector<uint8_t>& Exact() { return settings_.lossy > 0 ? exact_ : screen_; }

  // The box x0..x1, y0..y1 (inclusive, inside the frame) to be coded: what
  // it should show and its trials' inputs.
  void Plan(const uint8_t* indices, int32_t left, int32_t top, int32_t width, int32_t x0, int32_t y0, int32_t x1,
            int32_t y1);
  // The shortest trial, in a fixed order of preference; the screen then
  // shows it.
  void TakeShortest();

  struct TrialResult {
    std::vector<uint8_t> codes;
    std::vector<uint8_t> chosen;
    std::unique_ptr<LzwTable> table;  // kept from frame to frame: a table is 2 MiB to clear
  };

  FrameOptimizerSettings settings_;
  // What the screen shows, kTransparentIndex where nothing is drawn; and,
  // with a lossy level, what it would show without it, which every pixel
  // stays near. The lossless form reads screen_ for both.
  std::vector<uint8_t> screen_;
  std::vector<uint8_t> exact_;
  std::optional<CodedFrame> held_;
  // The frame between Begin and End: its control values and box, and the
  // trials' inputs (what each pixel should show, what the screen shows
  // before it, the choices of the lossless trials and the frame's own
  // indices) and results.
  std::optional<CodedFrame> pending_;
  bool clears_ = false;
  int32_t clearX0_ = 0, clearY0_ = 0, clearX1_ = -1, clearY1_ = -1;
  std::vector<uint8_t> wanted_, under_, given_;
  std::vector<PixelChoice> choices_;
  std::vector<TrialResult> trials_;
  size_t pendingTrials_ = 0;  // of trials_, the frame's
  bool merged_ = false;
};

}  // namespace gifapi
