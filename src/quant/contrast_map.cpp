#include "quant/contrast_map.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "quant/float_map_filters.h"
#include "quant/histogram.h"

namespace gifapi {

namespace {

// v / 255 in single precision for every byte: the division of the plain
// conversion, looked up instead of repeated.
struct UnitTable {
  float v[256];
  UnitTable() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
  }
};

// One frame row in planes a, r, g, b, each padded by a copy of its end
// values so that the clamped row neighbours need no test.
struct PlanarRow {
  float* c[4];
};

void ConvertRow(const uint32_t* px, ptrdiff_t width, const float* unit, PlanarRow row) {
  float* a = row.c[0] + 1;
  float* r = row.c[1] + 1;
  float* g = row.c[2] + 1;
  float* b = row.c[3] + 1;
  for (ptrdiff_t i = 0; i < width; ++i) {
    const uint32_t p = px[i];
    const float alpha = unit[p >> 24];
    a[i] = alpha;
    r[i] = unit[(p >> 16) & 0xFF] * alpha;
    g[i] = unit[(p >> 8) & 0xFF] * alpha;
    b[i] = unit[p & 0xFF] * alpha;
  }
  for (float* plane : row.c) {
    plane[0] = plane[1];
    plane[width + 1] = plane[width];
  }
}

float SecondDifference(float before, float after, float centre) { return std::fabs(before + after - 2.0f * centre); }

}  // namespace

void ComputeContrastMaps(const uint32_t* pixels, int32_t stridePixels, int32_t width, int32_t height, float* noise,
                         float* edges) {
  static const UnitTable unit;
  const ptrdiff_t w = width;
  const ptrdiff_t padded = w + 2;
  // Three rows in a ring: row y lives in slot y % 3.
  std::vector<float> storage(static_cast<size_t>(padded) * 12);
  PlanarRow slots[3];
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < 4; ++c) slots[s].c[c] = storage.data() + (s * 4 + c) * padded;
  auto rowPixels = [&](int32_t y) { return pixels + static_cast<ptrdiff_t>(y) * stridePixels; };

  ConvertRow(rowPixels(0), w, unit.v, slots[0]);
  if (height > 1) ConvertRow(rowPixels(1), w, unit.v, slots[1]);
  for (int32_t y = 0; y < height; ++y) {
    if (y >= 1 && y + 1 < height) ConvertRow(rowPixels(y + 1), w, unit.v, slots[(y + 1) % 3]);
    const PlanarRow& up = slots[(y > 0 ? y - 1 : 0) % 3];
    const PlanarRow& cur = slots[y % 3];
    const PlanarRow& down = slots[(y + 1 < height ? y + 1 : y) % 3];
    float* noiseRow = noise + y * w;
    float* edgeRow = edges ? edges + y * w : nullptr;
    for (ptrdiff_t i = 0; i < w; ++i) {
      float horizontal = 0;
      float vertical = 0;
      for (int c = 0; c < 4; ++c) {
        const float* cc = cur.c[c] + 1;
        horizontal = PickMax(horizontal, SecondDifference(cc[i - 1], cc[i + 1], cc[i]));
        vertical = PickMax(vertical, SecondDifference(up.c[c][i + 1], down.c[c][i + 1], cc[i]));
      }
      const float edge = PickMax(horizontal, vertical);
      float z = edge - std::fabs(horizontal - vertical) * 0.5f;
      z = PickMax(z, PickMin(horizontal, vertical));
      const float weight = 1.0f - z;
      noiseRow[i] = (weight * weight) * (weight * weight);
      if (edgeRow) edgeRow[i] = 1.0f - edge;
    }
  }
}

void FilterNoiseMap(float* a, float* t, int32_t width, int32_t height) {
  MaxFilter3(a, t, width, height);
  MaxFilter3(t, a, width, height);
  if (width >= 7 && height >= 7) {
    TransposedBoxBlur(a, t, width, height);
    TransposedBoxBlur(t, a, height, width);
  }
  MaxFilter3(a, t, width, height);
  MinFilter3(t, a, width, height);
  MinFilter3(a, t, width, height);
  MinFilter3(t, a, width, height);
}

}  // namespace gifapi
