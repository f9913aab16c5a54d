#include "source/stage_ahead.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/png_writer.h"
#include "scale/scale_frame.h"
#include "source/yuv_convert.h"

namespace gifapi {

using platform::VideoSubtype;

namespace {

// What the frames in flight may hold at once (each its copy of the decoded
// frame, its converted pixels while it is worked on, then its staged pixels,
// weights and PNG): the window is this over one frame's bytes, at least 2 and
// at most 2 per thread. Some 6 frames of 720p, 3 of 1080p.
constexpr size_t kInFlightBudgetBytes = size_t{32} << 20;
constexpr size_t kFramesPerThread = 2;

// The frame's pixels at the decoded size, as 32-bit rows.
ArgbBuffer ToArgb(const StageAhead::Frame& frame, const std::vector<uint8_t>& copy) {
  ArgbBuffer argb = ArgbBuffer::Allocate(frame.width, frame.height);
  switch (frame.subtype) {
    case VideoSubtype::IYUV:
      ConvertI420(copy.data(), frame.stride, frame.width, frame.height, argb.pixels.get(), argb.stride);
      break;
    case VideoSubtype::YV12:
      ConvertYV12(copy.data(), frame.stride, frame.width, frame.height, argb.pixels.get(), argb.stride);
      break;
    case VideoSubtype::YUY2:
      ConvertYUY2(copy.data(), frame.stride, frame.width, frame.height, argb.pixels.get(), argb.stride);
      break;
    default:
      for (int32_t y = 0; y < frame.height; ++y) {
        std::memcpy(argb.Row(y), copy.data() + static_cast<ptrdiff_t>(y) * frame.stride,
                    static_cast<size_t>(frame.width) * 4);
      }
      break;
  }
  return argb;
}

}  // namespace

StageAhead::StageAhead(ThreadPool& pool, StagingStore& staging, ColorWeightTable& table)
    : pool_(pool), staging_(staging), table_(table) {}

bool StageAhead::Queue(const Frame& frame, const Output& output, const std::u16string& path) {
  // Listed first, so that it is cleaned whatever happens next.
  staging_.ListStagedFile(path);
  const size_t frameBytes = frame.bytes + static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4 +
                            static_cast<size_t>(output.width) * static_cast<size_t>(output.height) * 16;
  window_ = std::clamp<size_t>(kInFlightBudgetBytes / std::max<size_t>(frameBytes, 1), 2,
                               kFramesPerThread * static_cast<size_t>(pool_.Threads()));
  while (pending_.size() >= window_) WriteOldest();
  // Whatever is finished already is written now, so that files appear as
  // they would one by one.
  while (!pending_.empty() && pending_.front().result.Done(0)) WriteOldest();
  if (failed_) return false;

  auto copy = std::make_shared<std::vector<uint8_t>>(frame.data, frame.data + frame.bytes);
  pending_.emplace_back(pool_, path);
  pending_.back().result.Queue(0, [frame, output, copy] {
    Staged staged;
    ArgbBuffer decoded = ToArgb(frame, *copy);
    if (!output.orientation.IsIdentity()) {
      decoded = Reorient(decoded.pixels.get(), decoded.stride, decoded.width, decoded.height, output.orientation);
    }
    if (output.scaled) {
      staged.pixels = ScaleToNewFrame(decoded.pixels.get(), decoded.stride, decoded.width, decoded.height, output.width,
                                      output.height, output.scaleMode);
    } else {
      staged.pixels = std::move(decoded);
    }
    const ArgbBuffer& p = staged.pixels;
    staged.weights = FrameWeights(p.pixels.get(), p.stride, p.width, p.height);
    if (platform::EncodesPngOnAnyThread())
      staged.png = platform::EncodePngRgb(p.pixels.get(), p.stride, p.width, p.height);
    return staged;
  });
  return true;
}

void StageAhead::WriteOldest() {
  Pending& oldest = pending_.front();
  const Staged staged = oldest.result.Take(0);
  const ArgbBuffer& p = staged.pixels;
  // A frame missing from the staging folder would be missing from the GIF.
  const bool written = platform::EncodesPngOnAnyThread()
                           ? staging_.WriteStagedPng(oldest.path, staged.png)
                           : staging_.WriteStagedPixels(oldest.path, p.pixels.get(), p.stride, p.width, p.height);
  if (!written) failed_ = true;
  AddFrameWeights(table_, p.pixels.get(), p.stride, p.width, p.height, staged.weights.get());
  pending_.pop_front();
}

bool StageAhead::Finish() {
  while (!pending_.empty()) WriteOldest();
  return !failed_;
}

}  // namespace gifapi
