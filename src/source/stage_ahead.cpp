#include "source/stage_ahead.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/platform_services.h"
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
// Frames from this size on (1080p) have their freed memory handed back every
// few frames written: the allocator arenas of the pool threads and the
// decoder's would otherwise keep some frames of it. Every 8 frames gives
// back nearly as much as after each one, at no measurable cost.
constexpr size_t kReleaseFrameBytes = size_t{8} << 20;
constexpr size_t kFramesPerRelease = 8;

// The staged frame from the copy of the decoded one: a 32-bit frame is read
// where it lies, as on one thread, and copied only when it is staged as it is.
ArgbBuffer StagedPixels(const StageAhead::Frame& frame, const StageAhead::Output& output,
                        const std::vector<uint8_t>& copy) {
  ArgbBuffer converted;
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(copy.data());
  int32_t stride = frame.stride;
  int32_t width = frame.width, height = frame.height;
  if (frame.subtype != VideoSubtype::RGB32) {
    converted = ArgbBuffer::Allocate(width, height);
    ConvertYuvFrame(frame.subtype, copy.data(), frame.stride, width, height, converted.pixels.get(), converted.stride);
    pixels = converted.pixels.get();
    stride = converted.stride;
  }
  if (!output.orientation.IsIdentity()) {
    converted = Reorient(pixels, stride, width, height, output.orientation);
    pixels = converted.pixels.get();
    stride = converted.stride;
    width = converted.width;
    height = converted.height;
  }
  if (output.crop.IsSet()) {
    const PixelView picture = CropView({pixels, stride, width, height}, output.crop);
    if (!output.scaled) return CopyPixels(picture);
    return ScaleToNewFrame(picture.pixels, picture.stride, picture.width, picture.height, output.width, output.height,
                           output.scaleMode);
  }
  if (output.scaled) {
    return ScaleToNewFrame(pixels, stride, width, height, output.width, output.height, output.scaleMode);
  }
  if (converted.pixels) return converted;
  converted = ArgbBuffer::Allocate(width, height);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(converted.Row(y), copy.data() + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width) * 4);
  }
  return converted;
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
  if (frameBytes >= kReleaseFrameBytes && writtenSinceRelease_ >= kFramesPerRelease) {
    platform::ReleaseFreeMemory();
    writtenSinceRelease_ = 0;
  }
  if (failed_) return false;

  auto copy = std::make_shared<std::vector<uint8_t>>(frame.data, frame.data + frame.bytes);
  pending_.emplace_back(pool_, path);
  pending_.back().result.Queue(0, [frame, output, copy] {
    Staged staged;
    staged.pixels = StagedPixels(frame, output, *copy);
    const ArgbBuffer& p = staged.pixels;
    staged.weights = FrameWeights(p.pixels.get(), p.stride, p.width, p.height);
    if (platform::EncodesPngOnAnyThread())
      (void)platform::EncodePngRgb(p.pixels.get(), p.stride, p.width, p.height, staged.png);  // empty: not encoded
    return staged;
  });
  return true;
}

void StageAhead::WriteOldest() {
  Pending& oldest = pending_.front();
  const Staged staged = oldest.result.Take(0);
  const ArgbBuffer& p = staged.pixels;
  // A frame missing from the staging folder would be missing from the GIF.
  const Status written = platform::EncodesPngOnAnyThread()
                             ? staging_.WriteStagedPng(oldest.path, staged.png)
                             : staging_.WriteStagedPixels(oldest.path, p.pixels.get(), p.stride, p.width, p.height);
  if (!written.ok()) failed_ = true;
  AddFrameWeights(table_, p.pixels.get(), p.stride, p.width, p.height, staged.weights.get());
  pending_.pop_front();
  ++writtenSinceRelease_;
}

bool StageAhead::Finish() {
  while (!pending_.empty()) WriteOldest();
  return !failed_;
}

}  // namespace gifapi
