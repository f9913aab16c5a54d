/*
 * Builds the destination row by row: a vertical pass blends source rows into one intermediate row,
 * which a horizontal pass then filters into place. That row is reused throughout, so its memory
 * does not grow with the image height. Vertical weights are consumed in step with y, so rows must
 * run upward from 0.
 */
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/aligned_buffer.h"
#include "scale/passes.h"

namespace gifapi {

size_t IntermediateRowPixels(int32_t srcWidth) {
  // Widening to 64 bits first keeps the rounding from overflowing. With groups of four, width 10
  // gives 12 + 3 = 15.
  const int64_t pixels = RoundUpToTapGroup(static_cast<int64_t>(srcWidth)) + kTapGroup - 1;
  if (static_cast<uint64_t>(pixels) > std::numeric_limits<size_t>::max() / sizeof(uint32_t))
    throw std::length_error("intermediate row too long");
  return static_cast<size_t>(pixels);
}

void RunPasses(const PassKernels& kernels, WeightFormat format, const ScaleTables& tables, ArgbView src,
               MutableArgbView dst) {
  const size_t rowPixels = IntermediateRowPixels(src.width);
  AlignedArray<uint32_t> row = AllocateAligned<uint32_t>(rowPixels);
  // The padding cells only ever meet zero weights; clear them so that they
  // are never uninitialised reads.
  std::fill(row.get(), row.get() + rowPixels, 0u);

  const bool fixed = format == WeightFormat::Fixed16;
  const VerticalPassFn vertical = fixed ? kernels.verticalFixed16 : kernels.verticalFloat32;
  const HorizontalPassFn horizontal = fixed ? kernels.horizontalFixed16 : kernels.horizontalFloat32;
  const uint32_t* verticalWeights = tables.vertical.weights.data();
  for (int32_t y = 0; y < dst.height; ++y) {
    // The exact count also sets how far the weight pointer moves.
    const int32_t taps = tables.vertical.exactTaps[y];
    vertical(src.pixels, src.stride, src.width, tables.vertical.first[y], taps, verticalWeights, row.get());
    verticalWeights += taps;
    horizontal(row.get(), tables.horizontal, dst.width, dst.Row(y));
  }
}

}  // namespace gifapi
