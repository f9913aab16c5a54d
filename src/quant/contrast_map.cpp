/*
 * Measures how sharply each pixel differs from its neighbours and filters the result into a weight
 * map. Rows become premultiplied float planes in a ring of three, so a large frame never exists
 * whole in that form, and the row kernels picked at run time read a row with those above and
 * below. The filters then pass the map back and forth between two planes of equal size.
 */
#include "quant/contrast_map.h"

#include <cmath>
#include <vector>

#include "quant/contrast_kernels.h"
#include "quant/float_map_filters.h"
#include "quant/histogram.h"
#include "quant/quant_dispatch.h"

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

void ScalarConvertRow(const uint32_t* px, ptrdiff_t width, const PlanarRow& row) {
  static const UnitTable unit;
  float* a = row.c[0] + 1;
  float* r = row.c[1] + 1;
  float* g = row.c[2] + 1;
  float* b = row.c[3] + 1;
  for (ptrdiff_t i = 0; i < width; ++i) {
    const uint32_t p = px[i];
    const float alpha = unit.v[p >> 24];
    a[i] = alpha;
    // Premultiplied: 0x80FF0000 gives a and r of about 0.502 and zero for g and b, and a pixel of
    // alpha 0 is all zeros whatever its colour.
    r[i] = unit.v[(p >> 16) & 0xFF] * alpha;
    g[i] = unit.v[(p >> 8) & 0xFF] * alpha;
    b[i] = unit.v[p & 0xFF] * alpha;
  }
}

void ScalarContrastRow(const PlanarRow& up, const PlanarRow& cur, const PlanarRow& down, ptrdiff_t width, float* noise,
                       float* edges) {
  for (ptrdiff_t x = 0; x < width; ++x) ContrastAt(up, cur, down, x, noise, edges);
}

float SecondDifference(float before, float after, float centre) { return std::fabs(before + after - 2.0f * centre); }

}  // namespace

void ContrastAt(const PlanarRow& up, const PlanarRow& cur, const PlanarRow& down, ptrdiff_t x, float* noise,
                float* edges) {
  const ptrdiff_t i = x + 1;
  float horizontal = 0;
  float vertical = 0;
  for (int c = 0; c < 4; ++c) {
    const float* cc = cur.c[c];
    horizontal = PickMax(horizontal, SecondDifference(cc[i - 1], cc[i + 1], cc[i]));
    vertical = PickMax(vertical, SecondDifference(up.c[c][i], down.c[c][i], cc[i]));
  }
  const float edge = PickMax(horizontal, vertical);
  // This is the mean of the two directions. With horizontal 0.4 and vertical 0.1, z is 0.4 - 0.15
  // = 0.25, noise is 0.75^4, about 0.316, and edges is 0.6.
  float z = edge - std::fabs(horizontal - vertical) * 0.5f;
  z = PickMax(z, PickMin(horizontal, vertical));
  const float weight = 1.0f - z;
  noise[x] = (weight * weight) * (weight * weight);
  if (edges) edges[x] = 1.0f - edge;
}

const ContrastKernels& ScalarContrastKernels() {
  static const ContrastKernels kernels{ScalarConvertRow, ScalarContrastRow};
  return kernels;
}

void ComputeContrastMapsWith(const ContrastKernels& kernels, ArgbView image, float* noise, float* edges) {
  const ptrdiff_t w = image.width;
  const int32_t height = image.height;
  const ptrdiff_t padded = w + 2;
  // Three rows in a ring: row y lives in slot y % 3.
  std::vector<float> storage(static_cast<size_t>(padded) * 12);
  PlanarRow slots[3];
  for (int s = 0; s < 3; ++s)
    for (int c = 0; c < 4; ++c) slots[s].c[c] = storage.data() + (s * 4 + c) * padded;
  auto convert = [&](int32_t y) { ConvertPaddedRow(kernels, image.Row(y), w, slots[y % 3]); };

  convert(0);
  if (height > 1) convert(1);
  for (int32_t y = 0; y < height; ++y) {
    // Row y + 1 replaces row y - 2, which is no longer read: at y = 2, row 3 goes into slot 0 over
    // row 0. Row 1 is already loaded at y = 0, and the last row has none below, so it serves as
    // its own lower neighbour.
    if (y >= 1 && y + 1 < height) convert(y + 1);
    const PlanarRow& up = slots[(y > 0 ? y - 1 : 0) % 3];
    const PlanarRow& down = slots[(y + 1 < height ? y + 1 : y) % 3];
    kernels.contrastRow(up, slots[y % 3], down, w, noise + y * w, edges ? edges + y * w : nullptr);
  }
}

void ComputeContrastMaps(ArgbView image, float* noise, float* edges) {
  ComputeContrastMapsWith(*ActiveQuantKernels().contrast, image, noise, edges);
}

void FillPixelWeightMap(ArgbView image, float* map, float* scratch) {
  ComputeContrastMaps(image, map, nullptr);
  FilterNoiseMap(map, scratch, image.width, image.height);
}

void FilterNoiseMap(float* a, float* t, int32_t width, int32_t height) {
  const FloatMapKernels& kernels = *ActiveQuantKernels().floatMap;
  const CrossRowFn widen[] = {kernels.maxRow, kernels.maxRow};
  const CrossRowFn settle[] = {kernels.maxRow, kernels.minRow, kernels.minRow, kernels.minRow};
  CrossFilterChain(widen, 2, a, t, width, height);
  // A map under 7 pixels on either side skips the blur; the widened map is already in t, where the
  // settling chain reads it.
  if (width >= 7 && height >= 7) {
    TransposedBoxBlur(t, a, width, height);
    // Width and height swap because the first pass leaves its result transposed; the second turns
    // it back.
    TransposedBoxBlur(a, t, height, width);
  }
  CrossFilterChain(settle, 4, t, a, width, height);
}

}  // namespace gifapi
