#include "source/frame_pipeline.h"

#include <algorithm>
#include <cstring>

#include "scale/scale_frame.h"
#include "source/blend.h"
#include "source/frame_layout.h"
#include "source/yuv_convert.h"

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

}  // namespace

int64_t ScaledHeight(int64_t outputWidth, int64_t frameWidth, int64_t frameHeight) {
  if (frameWidth == 0) return 0;
  return outputWidth * frameHeight / frameWidth;
}

OutputSize ChooseOutputSize(const FrameOptions& options, int64_t frameWidth, int64_t frameHeight) {
  if (options.inputWidth || (options.width == frameWidth && options.height <= 0)) {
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

bool FramePipeline::ProcessFrame(const VideoHost& host, VideoSubtype subtype, const DecodedFrame& frame, int32_t width,
                                 int32_t height, int64_t duration) {
  timeAccumulator = SaturatingAdd(timeAccumulator, duration);
  const FrameOptions options = host.Options();
  // In the plain sampled mode a frame that cannot be kept costs nothing more
  // (once a frame has been staged).
  const bool passedOver = !options.inputFps && !options.frameBlend && timeAccumulator < frameInterval;
  if (passedOver && !durations.empty()) return true;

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
  const auto stride = static_cast<int32_t>(frame.stride);
  if (ahead) {
    if (!options.frameBlend && subtype != VideoSubtype::None) {
      return StageAheadFrame(options, subtype, frame, width, height, duration, static_cast<size_t>(needed));
    }
    // What is staged below comes after every frame before it.
    if (!ahead->Finish()) return Failed();
  }

  switch (subtype) {
    case VideoSubtype::RGB32:
      return UprightFrame(options, reinterpret_cast<const uint32_t*>(frame.data), stride, width, height, duration);
    case VideoSubtype::IYUV:
    case VideoSubtype::YV12:
    case VideoSubtype::YUY2: {
      ArgbBuffer converted = ArgbBuffer::Allocate(width, height);
      ConvertYuvFrame(subtype, frame.data, stride, width, height, converted.pixels.get(), converted.stride);
      return UprightFrame(options, converted.pixels.get(), converted.stride, width, height, duration);
    }
    case VideoSubtype::None:
      break;
  }
  return true;
}

bool FramePipeline::StageHeldFrame(const VideoHost& host) {
  if (!durations.empty()) return true;
  if (blendBuffer.pixels) {
    const bool staged =
        Stage(blendBuffer.pixels.get(), blendBuffer.stride, blendBuffer.width, blendBuffer.height, frameInterval);
    blendBuffer.Reset();
    blendCount = 0;
    return staged;
  }
  if (held_.bytes.empty()) return true;
  const HeldFrame held = std::move(held_);
  held_ = {};
  // Taken as if its time had filled the interval: it goes the way of every
  // kept frame and is staged with one interval.
  timeAccumulator = std::max(timeAccumulator, frameInterval);
  DecodedFrame frame{held.bytes.data(), held.stride, held.bytes.size()};
  return ProcessFrame(host, held.subtype, frame, held.width, held.height, 0);
}

bool FramePipeline::UprightFrame(const FrameOptions& options, const uint32_t* pixels, int32_t stride, int32_t width,
                                 int32_t height, int64_t duration) {
  if (orientation.IsIdentity()) return CroppedFrame(options, {pixels, stride, width, height}, duration);
  const ArgbBuffer upright = Reorient(pixels, stride, width, height, orientation);
  return CroppedFrame(options, {upright.pixels.get(), upright.stride, upright.width, upright.height}, duration);
}

bool FramePipeline::CroppedFrame(const FrameOptions& options, const PixelView& upright, int64_t duration) {
  // The driver refuses a crop outside the picture before reading.
  if (options.crop.IsSet() && !CropFits(options.crop, upright.width, upright.height)) return true;
  const PixelView picture = CropView(upright, options.crop);
  return ScaleFrame(options, picture.pixels, picture.stride, picture.width, picture.height, duration);
}

bool FramePipeline::ScaleFrame(const FrameOptions& options, const uint32_t* pixels, int32_t stride, int32_t width,
                               int32_t height, int64_t duration) {
  const OutputSize size = ChooseOutputSize(options, width, height);
  if (!size.scaled) return StageFrame(options, pixels, stride, width, height, duration);
  // The driver refuses such sizes before reading; a frame never gets here
  // with one, but a wrong size must not become a wrong allocation.
  if (!SizeIsAllowed(size.width, size.height)) return true;

  const auto outWidth = static_cast<int32_t>(size.width);
  const auto outHeight = static_cast<int32_t>(size.height);
  const ArgbBuffer scaled = ScaleToNewFrame(pixels, stride, width, height, outWidth, outHeight, options.scaleMode);
  return StageFrame(options, scaled.pixels.get(), scaled.stride, outWidth, outHeight, duration);
}

bool FramePipeline::StageFrame(const FrameOptions& options, const uint32_t* pixels, int32_t stride, int32_t width,
                               int32_t height, int64_t duration) {
  if (options.inputFps) return Stage(pixels, stride, width, height, duration);

  if (options.frameBlend) {
    if (blendBuffer.pixels && (blendBuffer.width != width || blendBuffer.height != height)) {
      // The frame size is fixed for the whole stage; a blend of another size
      // cannot be continued.
      blendBuffer.Reset();
      blendCount = 0;
    }
    if (blendBuffer.pixels) {
      ++blendCount;
      const int32_t weight = std::max(255 / (blendCount + 1), 1);
      BlendInto(blendBuffer, pixels, stride, weight);
    } else if (timeAccumulator < frameInterval) {
      blendBuffer = ArgbBuffer::Allocate(width, height);
      const auto* src = reinterpret_cast<const uint8_t*>(pixels);
      for (int32_t y = 0; y < height; ++y) {
        std::memcpy(blendBuffer.Row(y), src + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width) * 4);
      }
      blendCount = 0;
    }
  }

  const std::optional<int64_t> covered = TakeIntervals();
  if (!covered) return true;

  bool staged;
  if (options.frameBlend && blendBuffer.pixels) {
    staged = Stage(blendBuffer.pixels.get(), blendBuffer.stride, blendBuffer.width, blendBuffer.height, *covered);
  } else {
    staged = Stage(pixels, stride, width, height, *covered);
  }
  if (blendBuffer.pixels) {
    blendBuffer.Reset();
    blendCount = 0;
  }
  return staged;
}

std::optional<int64_t> FramePipeline::TakeIntervals() {
  if (timeAccumulator < frameInterval) return std::nullopt;
  // The frame stands for every whole interval its source time covered, so
  // that an output rate above the source's keeps the video's length; a source
  // faster than the output never covers more than one. (A rate above 10^7
  // gives an interval of 0: every frame is kept, with no duration.)
  const int64_t intervals = frameInterval > 0 ? timeAccumulator / frameInterval : 1;
  timeAccumulator -= intervals * frameInterval;
  return intervals * frameInterval;
}

// The same decisions as ScaleFrame and StageFrame outside the blend, made
// here; the pixel work is left to the pool.
bool FramePipeline::StageAheadFrame(const FrameOptions& options, VideoSubtype subtype, const DecodedFrame& frame,
                                    int32_t width, int32_t height, int64_t duration, size_t bytes) {
  const int32_t uprightWidth = orientation.SwapsSides() ? height : width;
  const int32_t uprightHeight = orientation.SwapsSides() ? width : height;
  const BoxSize picture = PictureSize(options, uprightWidth, uprightHeight);
  const OutputSize size = ChooseOutputSize(options, picture.width, picture.height);
  if (size.scaled && !SizeIsAllowed(size.width, size.height)) return true;
  if (options.crop.IsSet() && !CropFits(options.crop, uprightWidth, uprightHeight)) return true;
  int64_t stagedDuration = duration;
  if (!options.inputFps) {
    const std::optional<int64_t> covered = TakeIntervals();
    if (!covered) return true;
    stagedDuration = *covered;
  }
  std::u16string path;
  if (!staging_.NewStagingFile(path).ok()) return Failed();
  StageAhead::Frame source{subtype, frame.data, static_cast<int32_t>(frame.stride), bytes, width, height};
  StageAhead::Output output{static_cast<int32_t>(size.width),
                            static_cast<int32_t>(size.height),
                            size.scaled,
                            options.scaleMode,
                            orientation,
                            options.crop};
  if (!ahead->Queue(source, output, path)) return Failed();
  durations.push_back(stagedDuration);
  return true;
}

bool FramePipeline::Stage(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height, int64_t duration) {
  std::u16string path;
  if (!staging_.NewStagingFile(path).ok()) return Failed();
  // A frame missing from the staging folder would be missing from the GIF.
  if (!staging_.SavePng(path, pixels, stride, width, height).ok()) return Failed();
  AddFrameToHistogram(weightTable_, pixels, stride, width, height);
  durations.push_back(duration);
  return true;
}

}  // namespace gifapi
