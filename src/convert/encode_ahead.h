#pragma once
// The encoding stage's pure work done ahead of the writer on a pool: each
// frame's load (with its scaling), then its difference mask against the last
// frame that loaded and its dithered remap. The writer takes the frames in
// order on the converting thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/argb_buffer.h"
#include "common/ordered_slots.h"
#include "gif/frame_encoder.h"
#include "quant/colormap.h"

namespace gifapi {

class EncodeAhead {
 public:
  // Frame i's pixels; false when it cannot be loaded (it is then skipped and
  // the next frame is compared with the last one that loaded).
  using LoadFn = std::function<bool(size_t index, ArgbBuffer& frame)>;
  struct Screen {
    int32_t width = 0;
    int32_t height = 0;
  };

  // At most `window` frames are loaded or encoded ahead of the one taken.
  // `loadOnWorkers` false: frames are loaded on the calling thread, when they
  // are queued.
  EncodeAhead(ThreadPool* pool, size_t count, size_t window, LoadFn load, bool loadOnWorkers, const Colormap& palette,
              Screen screen);

  // Frame i, the next one in order; nothing when it did not load. Its delay
  // is left 0 for the caller to set.
  std::optional<PreparedFrame> Take(size_t i);

 private:
  struct Loaded {
    std::shared_ptr<const ArgbBuffer> frame;  // null when the load failed
  };
  void QueueLoads(size_t end);
  void QueuePrepare(size_t i, Loaded loaded);

  const size_t count_;
  const size_t window_;
  LoadFn load_;
  const bool loadOnWorkers_;
  const Colormap& palette_;
  const Screen screen_;
  size_t loadsQueued_ = 0;
  size_t preparesQueued_ = 0;
  std::shared_ptr<const ArgbBuffer> latest_;  // the last frame that loaded, of those queued to prepare
  // Prepares last: destroyed first, then the loads they read.
  OrderedSlots<Loaded> loads_;
  OrderedSlots<std::optional<PreparedFrame>> prepares_;
};

}  // namespace gifapi
