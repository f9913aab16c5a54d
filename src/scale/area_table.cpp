#include <vector>

#include "scale/aligned_vector.h"
#include "scale/table_builders.h"

namespace gifapi {

void BuildAreaTable(AxisTable& table, WeightFormat format, int32_t srcSize, int32_t dstSize, bool vertical) {
  // Positions on the common scale srcSize * dstSize: source pixel i covers
  // [i*b, (i+1)*b), destination pixel j covers [j*a, (j+1)*a). 64-bit so
  // that the product cannot overflow; the differences stay below b.
  const int64_t a = srcSize;
  const int64_t b = dstSize;
  const float bf = static_cast<float>(dstSize);

  // At most ceil(a/b) + 1 source pixels meet one destination pixel.
  AlignedVector<float> raw;
  raw.reserve(static_cast<size_t>((a + b - 1) / b + 5));
  auto close = [&](int32_t first) {
    const auto count = static_cast<int32_t>(raw.size());
    raw.resize(RoundUpToTapGroup(raw.size()), 0.0f);
    AppendTaps(table, format, first, raw.data(), count, vertical);
    raw.clear();
  };

  int32_t first = 0;
  int64_t boundary = a;
  for (int64_t i = 0; i < a; ++i) {
    const int64_t start = i * b;
    const int64_t end = start + b;
    if (end > boundary) {
      // A boundary that coincides with `start` still gives the closing
      // pixel this source pixel, with weight 0.
      raw.push_back(static_cast<float>(boundary - start) / bf);
      close(first);
      first = static_cast<int32_t>(i);
      raw.push_back(static_cast<float>(end - boundary) / bf);
      boundary += a;
    } else {
      raw.push_back(1.0f);
    }
  }
  close(first);
}

}  // namespace gifapi
