/*
 * Sizes and allocates one block for several planes, refusing counts that wrap size_t.
 */
#include "quant/float_planes.h"

#include <cstdint>
#include <new>

namespace gifapi {

FloatPlanes::FloatPlanes(size_t planeCount, size_t planeSize, bool orNull) : stride_((planeSize + 3) / 4 * 4) {
  // Strides round up to fours (5 gives 8), so planeSize + 3 mustn't wrap.
  const bool fits = planeSize <= SIZE_MAX - 3 && (planeCount == 0 || stride_ <= SIZE_MAX / planeCount);
  if (!fits) {
    if (orNull) return;
    throw std::bad_alloc();
  }
  block_ = orNull ? TryAllocateAligned<float>(stride_ * planeCount) : AllocateAligned<float>(stride_ * planeCount);
}

}  // namespace gifapi
