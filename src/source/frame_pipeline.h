#pragma once
// Which decoded frames become output frames and with which durations: the
// time accumulator, the running blend, YUV conversion and scaling to the
// output width, and the hand-over of each kept frame to the staging store and
// the histogram.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/argb_buffer.h"
#include "common/picture_edit.h"
#include "platform/video_reader.h"
#include "quant/color_weight_table.h"
#include "source/stage_ahead.h"
#include "source/staging_store.h"
#include "source/video_host.h"

namespace gifapi {

// Output height for an output width W and a w x h frame: W * h / w truncated,
// in 64 bits (the same value as a 32-bit product whenever that fits). 0 when
// w is 0.
int64_t ScaledHeight(int64_t outputWidth, int64_t frameWidth, int64_t frameHeight);

struct OutputSize {
  int64_t width = 0;
  int64_t height = 0;
  bool scaled = false;  // the frames are resampled to this size
};
// The size every staged frame and the GIF screen get, for a picture of
// frameWidth x frameHeight (after the crop).
OutputSize ChooseOutputSize(const FrameOptions& options, int64_t frameWidth, int64_t frameHeight);
// The picture's size once the crop is taken from an upright frame.
BoxSize PictureSize(const FrameOptions& options, int64_t uprightWidth, int64_t uprightHeight);

// A decoded frame as the reader delivered it.
struct DecodedFrame {
  const uint8_t* data = nullptr;
  int64_t stride = 0;
  size_t length = 0;  // bytes readable from data
};

class FramePipeline {
 public:
  FramePipeline(StagingStore& staging, ColorWeightTable& weightTable) : staging_(staging), weightTable_(weightTable) {}

  // False only when a kept frame could not be staged (no staging file, or
  // one not written in full): the conversion cannot go on. Dropped or
  // unreadable frames return true.
  [[nodiscard]] bool ProcessFrame(const VideoHost& host, platform::VideoSubtype subtype, const DecodedFrame& frame,
                                  int32_t width, int32_t height, int64_t duration);
  // The frame turned upright when the stream says so, then ScaleFrame.
  [[nodiscard]] bool UprightFrame(const FrameOptions& options, const uint32_t* pixels, int32_t stride, int32_t width,
                                  int32_t height, int64_t duration);
  // The crop taken from the upright frame, then ScaleFrame.
  [[nodiscard]] bool CroppedFrame(const FrameOptions& options, const PixelView& upright, int64_t duration);
  [[nodiscard]] bool ScaleFrame(const FrameOptions& options, const uint32_t* pixels, int32_t stride, int32_t width,
                                int32_t height, int64_t duration);
  [[nodiscard]] bool StageFrame(const FrameOptions& options, const uint32_t* pixels, int32_t stride, int32_t width,
                                int32_t height, int64_t duration);

  // At the end of a stream that staged nothing: stages what it showed, the
  // open blend or else the last usable decoded frame, for one interval, so
  // that a clip shorter than one interval still gives an image. False when
  // that frame could not be staged.
  [[nodiscard]] bool StageHeldFrame(const VideoHost& host);

  // True once a kept frame could not be staged.
  bool StagingFailed() const { return stagingFailed_; }

  int64_t frameInterval = 0;
  Orientation orientation;  // applied to every frame before it is scaled
  ArgbBuffer blendBuffer;   // null pixels while no blend is open
  int32_t blendCount = 0;
  int64_t timeAccumulator = 0;
  std::vector<int64_t> durations;  // one per staged frame
  // With threads: kept frames outside the blend are staged through this.
  StageAhead* ahead = nullptr;

 private:
  // The time a kept frame stands for, taken from the accumulator: every whole
  // interval it covers; none while it covers no interval yet.
  std::optional<int64_t> TakeIntervals();
  [[nodiscard]] bool StageAheadFrame(const FrameOptions& options, platform::VideoSubtype subtype,
                                     const DecodedFrame& frame, int32_t width, int32_t height, int64_t duration,
                                     size_t bytes);
  [[nodiscard]] bool Stage(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height, int64_t duration);

  bool Failed() {
    stagingFailed_ = true;
    return false;
  }

  StagingStore& staging_;
  ColorWeightTable& weightTable_;
  bool stagingFailed_ = false;
  // Until the first frame is staged: a copy of the last usable frame that the
  // sampling passed over.
  struct HeldFrame {
    std::vector<uint8_t> bytes;
    platform::VideoSubtype subtype = platform::VideoSubtype::None;
    int64_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
  } held_;
};

}  // namespace gifapi
