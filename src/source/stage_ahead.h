#pragma once
// The reading stage's window: each kept frame is shaped, weighed and (where
// the platform allows it) encoded as PNG by the pool, while the converting
// thread makes the staging names, writes the files and sums the weights into
// the table, all in frame order. Without a pool each frame is made and
// written as it is queued.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/ahead_window.h"
#include "common/argb_buffer.h"
#include "quant/color_weight_table.h"
#include "source/frame_transform.h"
#include "source/staging_store.h"

namespace gifapi {

class StageAhead {
 public:
  StageAhead(ThreadPool* pool, StagingStore& staging, ColorWeightTable& table);

  // Stages the frame `shape` makes under `path` (already made); `bytes` is
  // what the frame costs while it is in flight. Frames finished before it
  // are written meanwhile. False once a staged file could not be written
  // (the conversion cannot go on without the frame).
  [[nodiscard]] bool Queue(std::function<ArgbBuffer()> shape, int64_t bytes, const std::u16string& path);
  // Writes every frame still in flight, then hands back what the pool's
  // threads freed; false as Queue.
  [[nodiscard]] bool Finish();
  // True when queued frames are made on a pool, after Queue returns.
  bool Ahead() const { return pool_ != nullptr; }

 private:
  struct Staged {
    WeighedFrame weighed;
    std::vector<uint8_t> png;
    bool encoded = false;  // png holds the file; otherwise it is made when written
  };
  void WriteOldest();

  ThreadPool* pool_;
  StagingStore& staging_;
  ColorWeightTable& table_;
  size_t writtenSinceRelease_ = 0;
  bool failed_ = false;
  std::deque<std::u16string> paths_;  // of the frames in flight, oldest first
  AheadQueue<Staged> staged_;         // last: destroyed first, so no task outlives what it uses
};

}  // namespace gifapi
