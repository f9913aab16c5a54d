#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/aligned_buffer.h"
#include "scale/passes.h"

namespace gifapi {

size_t IntermediateRowPixels(int32_t srcWidth) {
  const int64_t pixels = RoundUpToTapGroup(static_cast<int64_t>(srcWidth)) + kTapGroup - 1;
  if (static_cast<uint64_t>(pixels) > std::numeric_limits<size_t>::max() / sizeof(uint32_t))
    throw std::length_error("intermediate row too long");
  return static_cast<size_t>(pixels);
}

void RunPasses(const PassKernels& kernels, WeightFormat format, const ScaleTables& tables, const uint32_t* src,
               int32_t srcStride, int32_t srcWidth, uint32_t* dst, int32_t dstStride, int32_t dstWidth,
               int32_t dstHeight) {
  const size_t rowPixels = IntermediateRowPixels(srcWidth);
  AlignedArray<uint32_t> row = AllocateAligned<uint32_t>(rowPixels);
  // The padding cells only ever meet zero weights; clear them so that they
  // are never uninitialised reads.
  std::fill(row.get(), row.get() + rowPixels, 0u);

  const bool fixed = format == WeightFormat::Fixed16;
  const VerticalPassFn vertical = fixed ? kernels.verticalFixed16 : kernels.verticalFloat32;
  const HorizontalPassFn horizontal = fixed ? kernels.horizontalFixed16 : kernels.horizontalFloat32;
  const ptrdiff_t srcStridePixels = srcStride / 4;
  const ptrdiff_t dstStridePixels = dstStride / 4;

  const uint32_t* verticalWeights = tables.vertical.weights.data();
  for (int32_t y = 0; y < dstHeight; ++y) {
    const int32_t taps = tables.vertical.exactTaps[y];
    vertical(src, srcStridePixels, srcWidth, tables.vertical.first[y], taps, verticalWeights, row.get());
    verticalWeights += taps;
    horizontal(row.get(), tables.horizontal, dstWidth, dst + static_cast<ptrdiff_t>(y) * dstStridePixels);
  }
}

}  // namespace gifapi
