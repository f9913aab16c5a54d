#include "convert/encode_ahead.h"

#include <algorithm>
#include <utility>

namespace gifapi {

namespace {

// What a frame costs while it is worked on ahead: the loaded pixels, then
// on the screen its indices and dithering planes.
constexpr int64_t kLoadedBytesPerPixel = 4;
constexpr int64_t kScreenBytesPerPixel = 12;

}  // namespace

EncodeAhead::EncodeAhead(ThreadPool* pool, size_t count, int64_t loadedPixels, LoadFn load, bool loadOnWorkers,
                         const Colormap& palette, Screen screen, FrameKind kind)
    : count_(count),
      window_(AheadWindowSize(
          pool, loadedPixels * kLoadedBytesPerPixel + int64_t{screen.width} * screen.height * kScreenBytesPerPixel)),
      load_(std::move(load)),
      loadOnWorkers_(loadOnWorkers),
      palette_(palette),
      screen_(screen),
      kind_(kind),
      loads_(pool),
      prepares_(pool) {}

void EncodeAhead::QueueLoads(size_t end) {
  for (; loadsQueued_ < end; ++loadsQueued_) {
    auto make = [this, i = loadsQueued_] {
      ArgbBuffer frame;
      return load_(i, frame) ? std::make_shared<const ArgbBuffer>(std::move(frame)) : Loaded();
    };
    if (loadOnWorkers_) {
      loads_.Push(make);
    } else {
      loads_.PushMade(make());
    }
  }
}

void EncodeAhead::QueuePrepare(Loaded loaded) {
  ++preparesQueued_;
  if (!loaded) {
    prepares_.PushMade(std::nullopt);
    return;
  }
  Loaded previous = std::move(latest_);
  latest_ = loaded;
  prepares_.Push([this, current = std::move(loaded), previous = std::move(previous)] {
    static const ArgbBuffer kNone;
    PreparedFrame frame =
        PrepareFrame(*current, previous ? *previous : kNone, 0, palette_, screen_.width, screen_.height, kind_);
    // Transparent frames may still be redrawn when they are put.
    if (screen_.codeAhead && frame.kind == FrameKind::kOpaque && frame.indices.pixels) {
      const IndexBuffer& indices = frame.indices;
      frame.codes = CodePlainFrame(indices.pixels.get(), static_cast<size_t>(indices.width) * indices.height);
    }
    return std::optional<PreparedFrame>(std::move(frame));
  });
}

std::optional<PreparedFrame> EncodeAhead::Take(size_t i) {
  QueueLoads(std::min(count_, i + window_));
  // Frame i's preparation needs its own load and every one before it (the
  // previous frame is the last that loaded); later ones are queued as soon as
  // their loads are in.
  while (preparesQueued_ <= i) QueuePrepare(loads_.Pop());
  while (preparesQueued_ < loadsQueued_ && loads_.FrontDone()) QueuePrepare(loads_.Pop());
  return prepares_.Pop();
}

}  // namespace gifapi
