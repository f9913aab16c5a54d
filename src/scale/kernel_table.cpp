#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "scale/aligned_vector.h"
#include "scale/table_builders.h"

namespace gifapi {

namespace {

// Where output pixel k samples the source. All of it is single precision in
// this order; changing it moves run boundaries and so changes output bytes.
struct RunPlacement {
  float srcSize, dstSize;
  bool shrinking;
  float step;   // kernel distance per source pixel
  float reach;  // support radius in source pixels

  RunPlacement(int32_t src, int32_t dst, float radius)
      : srcSize(static_cast<float>(src)),
        dstSize(static_cast<float>(dst)),
        shrinking(src > dst),
        step(shrinking ? dstSize / srcSize : 1.0f),
        reach(shrinking ? (radius * srcSize) / dstSize : radius) {}

  float Centre(int32_t k) const { return ((static_cast<float>(k) + 0.5f) * srcSize) / dstSize; }
  // The candidate taps are left .. right-1: source centres d from the output
  // centre with -reach - 0.5 < d <= reach - 0.5. 64-bit because a strong
  // reduction can reach far beyond the 32-bit range before folding.
  int64_t Left(float c) const { return static_cast<int64_t>(std::floor(c - reach)); }
  int64_t Right(float c) const { return static_cast<int64_t>(std::floor(c + reach)); }
  float FirstDistance(int32_t k, float c, int64_t left) const {
    const float l = static_cast<float>(left) + 0.5f;
    return shrinking ? l * step - (static_cast<float>(k) + 0.5f) : l - c;
  }
};

size_t RunCapacity(int64_t taps) {
  const int64_t padded = RoundUpToTapGroup(taps);
  if (static_cast<uint64_t>(padded) > AlignedVector<float>().max_size()) throw std::length_error("filter run too long");
  return static_cast<size_t>(padded);
}

}  // namespace

void BuildKernelTable(AxisTable& table, WeightFormat format, int32_t srcSize, int32_t dstSize, float radius,
                      const Kernel& kernel, bool vertical) {
  const RunPlacement place(srcSize, dstSize, radius);

  int64_t longest = 0;
  for (int32_t k = 0; k < dstSize; ++k) {
    const float c = place.Centre(k);
    longest = std::max(longest, place.Right(c) - place.Left(c));
  }
  AlignedVector<float> raw(RunCapacity(longest));

  const F4 groupOffsets = F4{{0.0f, 1.0f, 2.0f, 3.0f}} * place.step;
  const float groupStep = 4.0f * place.step;
  for (int32_t k = 0; k < dstSize; ++k) {
    const float c = place.Centre(k);
    const int64_t left = place.Left(c);
    const int64_t right = place.Right(c);
    int64_t m = right - left;

    // Each group is the previous one plus 4 steps, so tap j sits j source
    // pixels after tap 0 (accumulated, not recomputed from j).
    F4 x = place.FirstDistance(k, c, left) + groupOffsets;
    for (int64_t j = 0; j < m; j += 4) {
      const F4 w = kernel(Abs4(x));
      std::copy(w.v, w.v + 4, raw.data() + j);
      x = x + groupStep;
    }

    // Samples left of the image land on pixel 0, in order.
    int64_t first = left;
    if (left < 0 && m > 0) {
      const int64_t folded = std::min(-left, m - 1);
      for (int64_t j = 1; j <= folded; ++j) raw[0] += raw[static_cast<size_t>(j)];
      std::copy(raw.begin() + folded + 1, raw.begin() + m, raw.begin() + 1);
      m -= folded;
      first = 0;
    }
    // Samples right of the image land on the last pixel, in order.
    if (first + m > srcSize && m > 0) {
      const int64_t beyond = first + m - srcSize;
      const int64_t target = std::max<int64_t>(m - beyond - 1, 0);
      for (int64_t j = target + 1; j < m; ++j) raw[static_cast<size_t>(target)] += raw[static_cast<size_t>(j)];
      m = target + 1;
      first = std::min<int64_t>(first, srcSize - 1);
    }
    // Only reachable for sizes where single precision loses whole pixels:
    // keep every tap inside the source all the same.
    first = std::clamp<int64_t>(first, 0, srcSize - m);

    const int64_t padded = RoundUpToTapGroup(m);
    std::fill(raw.begin() + m, raw.begin() + padded, 0.0f);
    AppendTaps(table, format, static_cast<int32_t>(first), raw.data(), static_cast<int32_t>(m), vertical);
  }
}

}  // namespace gifapi
