#pragma once
// The two passes of the resampler, in each weight format and each code form
// (plain reference, SSE2 and AVX2, chosen in scale_dispatch.cpp), so that tests
// can compare the forms byte for byte.

#include <cstddef>
#include <cstdint>

#include "common/image_view.h"
#include "scale/axis_table.h"

namespace gifapi {

struct ScaleTables {
  AxisTable horizontal;
  AxisTable vertical;
};

// Filters source rows first .. first+taps-1 (rows `srcStridePixels` apart)
// into `row`, columns 0 .. srcWidth-1, with one weight cell per tap.
using VerticalPassFn = void (*)(const uint32_t* src, ptrdiff_t srcStridePixels, int32_t srcWidth, int32_t first,
                                int32_t taps, const uint32_t* weights, uint32_t* row);
// Filters the intermediate row into destination columns 0 .. dstWidth-1.
using HorizontalPassFn = void (*)(const uint32_t* row, const AxisTable& table, int32_t dstWidth, uint32_t* dst);

struct PassKernels {
  VerticalPassFn verticalFloat32;
  VerticalPassFn verticalFixed16;
  HorizontalPassFn horizontalFloat32;
  HorizontalPassFn horizontalFixed16;
};

const PassKernels& ScalarPassKernels();
// In builds with the fast forms only (see scale_dispatch.h).
const PassKernels& Sse2PassKernels();
const PassKernels& Avx2PassKernels();

// Pixels in the intermediate row: the source width rounded up to kTapGroup,
// plus kTapGroup - 1, so that the horizontal pass may read a whole group
// past any tap.
// Raises a length error when the row could not be addressed.
size_t IntermediateRowPixels(int32_t srcWidth);

// Produces the destination from two filled tables; the vertical table keeps
// every source access inside valid rows.
void RunPasses(const PassKernels& kernels, WeightFormat format, const ScaleTables& tables, ArgbView src,
               MutableArgbView dst);

}  // namespace gifapi
