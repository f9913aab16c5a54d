#pragma once
// The reading stage's window: each kept frame is shaped, weighed and (where
// the platform allows it) encoded as PNG and written by the pool, while the
// converting thread makes the staging names, takes each outcome and hands
// the weights to the table's adder, all in frame order. Without a pool each
// frame is made, written and summed as it is queued.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/ahead_window.h"
#include "common/argb_buffer.h"
#include "quant/color_weight_table.h"
#include "quant/color_weight_table_adder.h"
#include "source/frame_transform.h"
#include "source/staging_store.h"

namespace gifapi {

// Makes a staged frame, given a buffer to convert in that it may keep
// (ShapeFrame's scratch).
using FrameMaker = std::function<ArgbBuffer(ArgbBuffer& scratch)>;

class StageAhead {
 public:
  StageAhead(ThreadPool* pool, StagingStore& staging, ColorWeightTable& table);

  // Stages the frame `shape` makes under `path` (already made); `bytes` is
  // what the frame costs while it is in flight. Frames finished before it
  // are written meanwhile. False once a staged file could not be written
  // (the conversion cannot go on without the frame).
  [[nodiscard]] bool Queue(FrameMaker shape, int64_t bytes, const std::u16string& path);
  // Writes every frame still in flight, then hands back what the pool's
  // threads freed; false as Queue.
  [[nodiscard]] bool Finish();
  // True when queued frames are made on a pool, after Queue returns.
  bool Ahead() const { return pool_ != nullptr; }

 private:
  struct Staged {
    WeighedFrame weighed;  // its frame gone once the file is written
    bool written = false;  // the file was written by the task, with `outcome`
    Status outcome;
  };
  void WriteOldest();
  // The buffers frames are converted in, one per frame in flight at most:
  // kept here rather than freed on the pool's threads, which would each
  // keep a frame's worth of freed memory.
  ArgbBuffer TakeScratch();
  void GiveScratch(ArgbBuffer scratch);

  ThreadPool* pool_;
  StagingStore& staging_;
  ColorWeightTable& table_;
  ColorWeightTableAdder adder_;
  size_t writtenSinceRelease_ = 0;
  bool failed_ = false;
  std::deque<std::u16string> paths_;  // of the frames in flight, oldest first
  std::mutex scratchMutex_;
  std::vector<ArgbBuffer> scratch_;
  AheadQueue<Staged> staged_;  // last: destroyed first, so no task outlives what it uses
};

}  // namespace gifapi
