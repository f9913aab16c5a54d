#include "convert/encode_ahead.h"

#include <algorithm>
#include <utility>

namespace gifapi {

EncodeAhead::EncodeAhead(ThreadPool* pool, size_t count, size_t window, LoadFn load, bool loadOnWorkers,
                         const Colormap& palette, Screen screen)
    : count_(count),
      window_(std::max<size_t>(window, 1)),
      load_(std::move(load)),
      loadOnWorkers_(loadOnWorkers),
      palette_(palette),
      screen_(screen),
      loads_(pool, count),
      prepares_(pool, count) {}

void EncodeAhead::QueueLoads(size_t end) {
  for (; loadsQueued_ < end; ++loadsQueued_) {
    auto make = [this, i = loadsQueued_] {
      ArgbBuffer frame;
      Loaded loaded;
      if (load_(i, frame)) loaded.frame = std::make_shared<const ArgbBuffer>(std::move(frame));
      return loaded;
    };
    if (loadOnWorkers_) {
      loads_.Queue(loadsQueued_, make);
    } else {
      loads_.Set(loadsQueued_, make());
    }
  }
}

void EncodeAhead::QueuePrepare(size_t i, Loaded loaded) {
  if (!loaded.frame) {
    prepares_.Set(i, std::nullopt);
    return;
  }
  std::shared_ptr<const ArgbBuffer> previous = std::move(latest_);
  latest_ = loaded.frame;
  prepares_.Queue(i, [this, current = std::move(loaded.frame), previous = std::move(previous)] {
    static const ArgbBuffer kNone;
    return std::optional<PreparedFrame>(
        PrepareFrame(*current, previous ? *previous : kNone, 0, palette_, screen_.width, screen_.height));
  });
}

std::optional<PreparedFrame> EncodeAhead::Take(size_t i) {
  QueueLoads(std::min(count_, i + window_));
  // Frame i's encoding needs its own load and every one before it (the
  // previous frame is the last that loaded); later ones are queued as soon as
  // their loads are in.
  while (preparesQueued_ <= i) {
    QueuePrepare(preparesQueued_, loads_.Take(preparesQueued_));
    ++preparesQueued_;
  }
  while (preparesQueued_ < loadsQueued_ && loads_.Done(preparesQueued_)) {
    QueuePrepare(preparesQueued_, loads_.Take(preparesQueued_));
    ++preparesQueued_;
  }
  return prepares_.Take(i);
}

}  // namespace gifapi
