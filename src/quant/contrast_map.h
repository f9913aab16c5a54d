#pragma once
// The per-pixel contrast shared by the histogram's weight map and the
// remapper's dither map.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/aligned_buffer.h"

namespace gifapi {

// From the largest second differences along the row (horizontal) and the
// column (vertical), neighbours clamped to the frame, writes per pixel
// noise = (1 - max(edge - |h - v| / 2, min(h, v)))^4 and, when `edges` is
// given, 1 - max(h, v). Both maps are width x height, row-major.
void ComputeContrastMaps(const uint32_t* pixels, int32_t stridePixels, int32_t width, int32_t height, float* noise,
                         float* edges);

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

// BuildPixelWeightMap into `map`, with `scratch` of the same size.
void FillPixelWeightMap(const uint32_t* pixels, int32_t stridePixels, int32_t width, int32_t height, float* map,
                        float* scratch);

// The fixed chain of max, blur and min filters that turns the raw noise map
// `a` into the weight map, in place; `t` is scratch of the same size.
void FilterNoiseMap(float* a, float* t, int32_t width, int32_t height);

}  // namespace gifapi
