#pragma once
// The row kernel behind the YUV frame converters, and the tables it uses.

#include <cstddef>
#include <cstdint>

namespace gifapi {

// The products of the BT.601 conversion, one per 8-bit input. Each is the
// same double the direct formula computes and the kernels form the sums in
// the formula's order, so a table lookup gives the formula's exact result.
struct YuvTables {
  double luma[256];  // (Y - 16) * 1.164
  double rv[256];    // 1.596 * (V - 128)
  double gu[256];    // 0.391 * (U - 128)
  double gv[256];    // 0.813 * (V - 128)
  double bu[256];    // 2.018 * (U - 128)
};
const YuvTables& GetYuvTables();

// `width` pixels of one row: pixel j takes its luma at y[j * yStep] and its
// chroma at u[(j / 2) * chromaStep], v[(j / 2) * chromaStep].
using YuvRowFn = void (*)(const uint8_t* y, ptrdiff_t yStep, const uint8_t* u, const uint8_t* v, ptrdiff_t chromaStep,
                          int32_t width, uint32_t* out);
// The plain reference form and the SSE2 form (chosen in source_dispatch.cpp).
void YuvRowScalar(const uint8_t* y, ptrdiff_t yStep, const uint8_t* u, const uint8_t* v, ptrdiff_t chromaStep,
                  int32_t width, uint32_t* out);
// In builds with the fast forms only (see source_dispatch.h).
void YuvRowSse2(const uint8_t* y, ptrdiff_t yStep, const uint8_t* u, const uint8_t* v, ptrdiff_t chromaStep,
                int32_t width, uint32_t* out);

}  // namespace gifapi
