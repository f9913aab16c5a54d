#pragma once
// The reading stage's pure work on kept frames done ahead on a pool: YUV
// conversion, scaling, the histogram weights and the staged PNG. The
// converting thread makes the staging names, writes the files and sums the
// weights into the table, all in frame order.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "common/aligned_buffer.h"
#include "common/argb_buffer.h"
#include "common/picture_edit.h"
#include "common/ordered_slots.h"
#include "platform/orientation.h"
#include "platform/video_reader.h"
#include "quant/color_weight_table.h"
#include "source/staging_store.h"

namespace gifapi {

class StageAhead {
 public:
  StageAhead(ThreadPool& pool, StagingStore& staging, ColorWeightTable& table);

  struct Frame {
    platform::VideoSubtype subtype = platform::VideoSubtype::None;
    const uint8_t* data = nullptr;
    int32_t stride = 0;  // bytes
    size_t bytes = 0;    // readable from data, all copied
    int32_t width = 0;
    int32_t height = 0;
  };
  struct Output {
    int32_t width = 0;
    int32_t height = 0;
    bool scaled = false;
    int32_t scaleMode = 0;
    Orientation orientation;  // applied before scaling
    CropRect crop;            // taken from the upright frame, before scaling
  };
  // Stages a kept frame under `path` (already made): its bytes are copied and
  // worked on by the pool; frames finished before it are written meanwhile.
  // At most Window() frames are in flight.
  // False once a staged file could not be written (the conversion cannot
  // go on without the frame).
  [[nodiscard]] bool Queue(const Frame& frame, const Output& output, const std::u16string& path);
  // Writes every frame still in flight; false as Queue.
  [[nodiscard]] bool Finish();
  size_t Window() const { return window_; }

 private:
  struct Staged {
    ArgbBuffer pixels;  // as staged
    AlignedArray<float> weights;
    std::vector<uint8_t> png;  // empty where the PNG is made when written
  };
  struct Pending {
    Pending(ThreadPool& pool, std::u16string name) : path(std::move(name)), result(&pool, 1) {}
    std::u16string path;
    OrderedSlots<Staged> result;
  };
  void WriteOldest();

  ThreadPool& pool_;
  StagingStore& staging_;
  ColorWeightTable& table_;
  size_t window_ = 1;
  size_t writtenSinceRelease_ = 0;
  bool failed_ = false;
  std::deque<Pending> pending_;  // in staging order
};

}  // namespace gifapi
