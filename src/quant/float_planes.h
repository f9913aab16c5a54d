#pragma once

#include <cstddef>
#include <utility>

#include "common/aligned_buffer.h"

namespace gifapi {

// Several frame-sized float planes in one aligned block: one allocation
// instead of several keeps the allocator from handing the pages back and
// faulting them in again on every frame. Each plane starts 16-byte aligned.
class FloatPlanes {
 public:
  // Throws std::bad_alloc when the block is not granted; with `orNull`,
  // leaves the block empty instead.
  FloatPlanes(size_t planeCount, size_t planeSize, bool orNull = false);
  explicit operator bool() const { return block_ != nullptr; }
  float* operator[](size_t plane) const { return block_.get() + plane * stride_; }
  // The whole block, plane 0 first.
  AlignedArray<float> Release() { return std::move(block_); }

 private:
  size_t stride_;
  AlignedArray<float> block_;
};

}  // namespace gifapi
