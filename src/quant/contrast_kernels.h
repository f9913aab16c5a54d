#pragma once
// Row kernels of the contrast pass: the plain reference and the SSE2 and AVX2
// forms (chosen in quant_dispatch.cpp); tests compare the forms.

#include <cstddef>
#include <cstdint>

#include "common/image_view.h"

namespace gifapi {

// One frame row in planes a, r, g, b of width + 2 floats: column x at x + 1,
// with copies of the end columns at 0 and width + 1 so that the clamped row
// neighbours need no test.
struct PlanarRow {
  float* c[4];
};

struct ContrastKernels {
  // The plain conversion of `width` pixels into columns 1 .. width (the end
  // copies are the caller's).
  void (*convertRow)(const uint32_t* pixels, ptrdiff_t width, const PlanarRow& row);
  // noise and (when not null) edges of one row from its upper, own and lower
  // rows.
  void (*contrastRow)(const PlanarRow& up, const PlanarRow& cur, const PlanarRow& down, ptrdiff_t width, float* noise,
                      float* edges);
};

// convertRow and the end copies: image row `pixels` into `row`.
inline void ConvertPaddedRow(const ContrastKernels& kernels, const uint32_t* pixels, ptrdiff_t width,
                             const PlanarRow& row) {
  kernels.convertRow(pixels, width, row);
  for (float* plane : row.c) {
    plane[0] = plane[1];
    plane[width + 1] = plane[width];
  }
}

const ContrastKernels& ScalarContrastKernels();
// In builds with the fast forms only (see quant_dispatch.h).
const ContrastKernels& Sse2ContrastKernels();
const ContrastKernels& Avx2ContrastKernels();

// The contrast of one column, shared by every form for its leftovers.
void ContrastAt(const PlanarRow& up, const PlanarRow& cur, const PlanarRow& down, ptrdiff_t x, float* noise,
                float* edges);

// ComputeContrastMaps with a given form of the kernels.
void ComputeContrastMapsWith(const ContrastKernels& kernels, ArgbView image, float* noise, float* edges);

}  // namespace gifapi
