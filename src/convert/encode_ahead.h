#pragma once
// The writing stage's window: each frame's load (with its shaping), then its
// preparation against the last frame that loaded, made ahead of the writer
// on a pool. The writer takes the frames in order on the converting thread.
// Without a pool each frame is loaded and prepared as it is taken.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/ahead_window.h"
#include "common/argb_buffer.h"
#include "gif/frame_encoder.h"
#include "quant/colormap.h"

namespace gifapi {

class EncodeAhead {
 public:
  // Frame i's pixels, as the stream shows them (flattened for the
  // transparent kind); false when it cannot be loaded (it is then skipped
  // and the next frame is compared with the last one that loaded).
  using LoadFn = std::function<bool(size_t index, ArgbBuffer& frame)>;
  struct Screen {
    int32_t width = 0;
    int32_t height = 0;
    // Opaque frames are also coded ahead (CodePlainFrame), for a writer that
    // codes frames as they come.
    bool codeAhead = false;
  };

  // Frames of some `loadedPixels` each as loaded are loaded or prepared
  // ahead of the one taken as far as the ahead window allows.
  // `loadOnWorkers` false: frames are loaded on the calling thread, when they
  // are queued.
  EncodeAhead(ThreadPool* pool, size_t count, int64_t loadedPixels, LoadFn load, bool loadOnWorkers,
              const Colormap& palette, Screen screen, FrameKind kind);

  // Frame i, the next one in order; nothing when it did not load. Its delay
  // is left 0 for the caller to set.
  std::optional<PreparedFrame> Take(size_t i);

 private:
  using Loaded = std::shared_ptr<const ArgbBuffer>;  // null when the load failed
  void QueueLoads(size_t end);
  void QueuePrepare(Loaded loaded);

  const size_t count_;
  const size_t window_;
  LoadFn load_;
  const bool loadOnWorkers_;
  const Colormap& palette_;
  const Screen screen_;
  const FrameKind kind_;
  size_t loadsQueued_ = 0;
  size_t preparesQueued_ = 0;
  Loaded latest_;  // the last frame that loaded, of those queued to prepare
  // Prepares last: destroyed first, then the loads they read.
  AheadQueue<Loaded> loads_;
  AheadQueue<std::optional<PreparedFrame>> prepares_;
};

}  // namespace gifapi
