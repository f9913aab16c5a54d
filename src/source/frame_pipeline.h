#pragma once
// Which decoded frames become output frames and with which durations: the
// time accumulator and the running blend, then each kept frame shaped to the
// output and handed to the staging store and the histogram through the
// reading stage's window.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/argb_buffer.h"
#include "common/picture_edit.h"
#include "common/thread_pool.h"
#include "platform/orientation.h"
#include "platform/video_reader.h"
#include "quant/color_weight_table.h"
#include "source/frame_transform.h"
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
  FramePipeline(StagingStore& staging, ColorWeightTable& weightTable);
  ~FramePipeline();

  // Starts a reading stage of output frames `frameInterval` long, with
  // nothing staged yet; kept frames are worked on by `pool` when given.
  void Begin(int64_t frameInterval, ThreadPool* pool);
  // False only when a kept frame could not be staged (no staging file, or
  // one not written in full): the conversion cannot go on. Dropped or
  // unreadable frames return true.
  [[nodiscard]] bool ProcessFrame(const VideoHost& host, platform::VideoSubtype subtype, const DecodedFrame& frame,
                                  int32_t width, int32_t height, int64_t duration);
  // True when ProcessFrame would pass over the next frame, of `duration`,
  // without looking at its pixels.
  bool PassesOver(const VideoHost& host, int64_t duration) const;
  // At the end of a stream that staged nothing: stages what it showed, the
  // open blend or else the last usable decoded frame, for one interval, so
  // that a clip shorter than one interval still gives an image. False when
  // that frame could not be staged.
  [[nodiscard]] bool StageHeldFrame(const VideoHost& host);
  // Writes the frames still in flight; false as ProcessFrame.
  [[nodiscard]] bool Finish();
  // Ends the stage: frames still in flight are dropped (their files stay
  // listed, for the cleanup), and the pool is no longer used.
  void End();

  void SetOrientation(Orientation orientation) { orientation_ = orientation; }
  // The stream's time before its first frame counts towards that frame.
  void StartTimeAt(int64_t time) { timeAccumulator_ = time; }
  int64_t FrameInterval() const { return frameInterval_; }
  int64_t TimeAccumulator() const { return timeAccumulator_; }
  const std::vector<int64_t>& Durations() const { return durations_; }  // one per staged frame
  const ArgbBuffer& Blend() const { return blendBuffer_; }              // null pixels while no blend is open
  int32_t BlendCount() const { return blendCount_; }
  // True once a kept frame could not be staged.
  bool StagingFailed() const { return stagingFailed_; }

 private:
  // The time a kept frame stands for, taken from the accumulator: every whole
  // interval it covers; none while it covers no interval yet.
  std::optional<int64_t> TakeIntervals();
  // In the plain sampled mode a frame that covers no interval is not kept.
  bool NotKept(const FrameOptions& options, int64_t accumulated) const {
    return !options.keepFrames && !options.frameBlend && accumulated < frameInterval_;
  }
  std::optional<FrameShape> ShapeFor(const FrameOptions& options, int32_t width, int32_t height) const;
  [[nodiscard]] bool KeepFrame(const FrameOptions& options, const DecodedView& view, size_t bytes, int64_t duration);
  [[nodiscard]] bool BlendFrame(const FrameOptions& options, const DecodedView& view);
  [[nodiscard]] bool Stage(FrameMaker shape, int64_t bytes, int64_t duration);
  void CloseBlend();
  bool Failed() {
    stagingFailed_ = true;
    return false;
  }

  StagingStore& staging_;
  ColorWeightTable& weightTable_;
  int64_t frameInterval_ = 0;
  Orientation orientation_;  // applied to every frame before it is scaled
  ArgbBuffer blendBuffer_;
  int32_t blendCount_ = 0;
  int64_t timeAccumulator_ = 0;
  std::vector<int64_t> durations_;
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
  std::unique_ptr<StageAhead> window_;
};

}  // namespace gifapi
