#include "source/frame_pipeline.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "source/blend.h"
#include "source/frame_layout.h"

namespace gifapi {

using platform::VideoSubtype;

namespace {

// Times from a hostile stream can sit near the ends of the 64-bit range; the
// sum stops there instead of wrapping around.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > INT64_MAX - b) return INT64_MAX;
  if (b < 0 && a < INT64_MIN - b) return INT64_MIN;
  return a + b;
}

// A frame made on this thread, handed to the window to weigh and stage.
FrameMaker Made(ArgbBuffer frame) {
  auto owned = std::make_shared<ArgbBuffer>(std::move(frame));
  return [owned](ArgbBuffer&) { return std::move(*owned); };
}

int64_t FrameBytes(const ArgbBuffer& frame) { return int64_t{frame.width} * frame.height * 4; }

}  // namespace

int64_t ScaledHeight(int64_t outputWidth, int64_t frameWidth, int64_t frameHeight) {
  if (frameWidth == 0) return 0;
  return outputWidth * frameHeight / frameWidth;
}

OutputSize ChooseOutputSize(const FrameOptions& options, int64_t frameWidth, int64_t frameHeight) {
  if (options.keepSize || (options.width == frameWidth && options.height <= 0)) {
    return {frameWidth, frameHeight, false};
  }
  if (options.height <= 0) return {options.width, ScaledHeight(options.width, frameWidth, frameHeight), true};
  const BoxSize box = FitInBox(frameWidth, frameHeight, options.width, options.height);
  return {box.width, box.height, box.width != frameWidth || box.height != frameHeight};
}

BoxSize PictureSize(const FrameOptions& options, int64_t uprightWidth, int64_t uprightHeight) {
  if (options.crop.IsSet()) return {options.crop.width, options.crop.height};
  return {uprightWidth, uprightHeight};
}

FramePipeline::FramePipeline(StagingStore& staging, ColorWeightTable& weightTable)
    : staging_(staging),
      weightTable_(weightTable),
      window_(std::make_unique<StageAhead>(nullptr, staging, weightTable)) {}

FramePipeline::~FramePipeline() = default;

void FramePipeline::Begin(int64_t frameInterval, ThreadPool* pool) {
  frameInterval_ = frameInterval;
  durations_.clear();
  window_ = std::make_unique<StageAhead>(pool, staging_, weightTable_);
}

bool FramePipeline::ProcessFrame(const VideoHost& host, VideoSubtype subtype, const DecodedFrame& frame, int32_t width,
                                 int32_t height, int64_t duration) {
  timeAccumulator_ = SaturatingAdd(timeAccumulator_, duration);
  const FrameOptions options = host.Options();
  // A frame that is not kept costs nothing more once a frame has been
  // staged.
  const bool passedOver = NotKept(options, timeAccumulator_);
  if (passedOver && !durations_.empty()) return true;

  if (!SizeIsAllowed(width, height)) return true;
  const int64_t needed = FrameBytesNeeded(subtype, frame.stride, width, height);
  if (needed < 0 || frame.data == nullptr || static_cast<uint64_t>(needed) > frame.length) return true;
  if (passedOver) {
    held_.bytes.assign(frame.data, frame.data + needed);
    held_.subtype = subtype;
    held_.stride = frame.stride;
    held_.width = width;
    held_.height = height;
    return true;
  }
  held_ = {};
  if (subtype == VideoSubtype::None) return true;
  const DecodedView view{subtype, frame.data, static_cast<int32_t>(frame.stride), width, height};
  if (options.frameBlend && !options.keepFrames) return BlendFrame(options, view);
  return KeepFrame(options, view, static_cast<size_t>(needed), duration);
}

bool FramePipeline::PassesOver(const VideoHost& host, int64_t duration) const {
  return !durations_.empty() && NotKept(host.Options(), SaturatingAdd(timeAccumulator_, duration));
}

bool FramePipeline::StageHeldFrame(const VideoHost& host) {
  if (!durations_.empty()) return true;
  if (blendBuffer_.pixels) {
    const int64_t bytes = FrameBytes(blendBuffer_);
    ArgbBuffer blend = std::move(blendBuffer_);
    CloseBlend();
    return Stage(Made(std::move(blend)), bytes, frameInterval_);
  }
  if (held_.bytes.empty()) return true;
  const HeldFrame held = std::move(held_);
  held_ = {};
  // Taken as if its time had filled the interval: it goes the way of every
  // kept frame and is staged with one interval.
  timeAccumulator_ = std::max(timeAccumulator_, frameInterval_);
  DecodedFrame frame{held.bytes.data(), held.stride, held.bytes.size()};
  return ProcessFrame(host, held.subtype, frame, held.width, held.height, 0);
}

bool FramePipeline::Finish() { return window_->Finish() || Failed(); }

void FramePipeline::End() { window_ = std::make_unique<StageAhead>(nullptr, staging_, weightTable_); }

std::optional<FrameShape> FramePipeline::ShapeFor(const FrameOptions& options, int32_t width, int32_t height) const {
  const int32_t uprightWidth = orientation_.SwapsSides() ? height : width;
  const int32_t uprightHeight = orientation_.SwapsSides() ? width : height;
  // The driver refuses a crop outside the picture before reading.
  if (options.crop.IsSet() && !CropFits(options.crop, uprightWidth, uprightHeight)) return std::nullopt;
  const BoxSize picture = PictureSize(options, uprightWidth, uprightHeight);
  const OutputSize size = ChooseOutputSize(options, picture.width, picture.height);
  // The driver refuses such sizes before reading; a frame never gets here
  // with one, but a wrong size must not become a wrong allocation.
  if (size.scaled && !SizeIsAllowed(size.width, size.height)) return std::nullopt;
  return FrameShape{
      orientation_,     options.crop, size.scaled, static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
      options.scaleMode};
}

// A frame staged as it is shaped (every frame, or one per interval): the
// decoded bytes are copied when the shaping is left to the pool.
bool FramePipeline::KeepFrame(const FrameOptions& options, const DecodedView& view, size_t bytes, int64_t duration) {
  const std::optional<FrameShape> shape = ShapeFor(options, view.width, view.height);
  if (!shape) return true;
  int64_t stagedDuration = duration;
  if (!options.keepFrames) {
    const std::optional<int64_t> covered = TakeIntervals();
    if (!covered) return true;
    stagedDuration = *covered;
    CloseBlend();  // one left open while the options asked for a blend is not continued
  }
  FrameMaker make;
  if (window_->Ahead()) {
    auto copy = std::make_shared<const std::vector<uint8_t>>(view.data, view.data + bytes);
    make = [copy, view, shape = *shape](ArgbBuffer& scratch) {
      DecodedView copied = view;
      copied.data = copy->data();
      return ShapeFrame(copied, shape, scratch);
    };
  } else {
    make = [view, shape = *shape](ArgbBuffer& scratch) { return ShapeFrame(view, shape, scratch); };
  }
  // The copy, the frame upright at its own size, and the staged frame with
  // its weights and PNG.
  const int64_t inFlight =
      static_cast<int64_t>(bytes) + int64_t{view.width} * view.height * 4 + int64_t{shape->width} * shape->height * 16;
  return Stage(std::move(make), inFlight, stagedDuration);
}

// The running blend: the frames of one output interval averaged, staged when
// the interval is covered.
bool FramePipeline::BlendFrame(const FrameOptions& options, const DecodedView& view) {
  const std::optional<FrameShape> shape = ShapeFor(options, view.width, view.height);
  if (!shape) return true;
  ArgbBuffer frame = ShapeFrame(view, *shape);
  if (blendBuffer_.pixels && (blendBuffer_.width != frame.width || blendBuffer_.height != frame.height)) {
    // The frame size is fixed for the whole stage; a blend of another size
    // cannot be continued.
    CloseBlend();
  }
  if (blendBuffer_.pixels) {
    ++blendCount_;
    const int32_t weight = std::max(255 / (blendCount_ + 1), 1);
    BlendInto(blendBuffer_, ViewOf(frame), weight);
  } else if (timeAccumulator_ < frameInterval_) {
    blendBuffer_ = std::move(frame);
    blendCount_ = 0;
    return true;  // it covers no interval yet
  }

  const std::optional<int64_t> covered = TakeIntervals();
  if (!covered) return true;
  ArgbBuffer staged = blendBuffer_.pixels ? std::move(blendBuffer_) : std::move(frame);
  CloseBlend();
  const int64_t bytes = FrameBytes(staged) * 2;
  return Stage(Made(std::move(staged)), bytes, *covered);
}

void FramePipeline::CloseBlend() {
  blendBuffer_.Reset();
  blendCount_ = 0;
}

std::optional<int64_t> FramePipeline::TakeIntervals() {
  if (timeAccumulator_ < frameInterval_) return std::nullopt;
  // The frame stands for every whole interval its source time covered, so
  // that an output rate above the source's keeps the video's length; a source
  // faster than the output never covers more than one. (A rate above 10^7
  // gives an interval of 0: every frame is kept, with no duration.)
  const int64_t intervals = frameInterval_ > 0 ? timeAccumulator_ / frameInterval_ : 1;
  timeAccumulator_ -= intervals * frameInterval_;
  return intervals * frameInterval_;
}

bool FramePipeline::Stage(FrameMaker shape, int64_t bytes, int64_t duration) {
  std::u16string path;
  if (!staging_.NewStagingFile(path).ok()) return Failed();
  // A frame missing from the staging folder would be missing from the GIF.
  if (!window_->Queue(std::move(shape), bytes, path)) return Failed();
  durations_.push_back(duration);
  return true;
}

}  // namespace gifapi
