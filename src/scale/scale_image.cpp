#include "scale/scale_image.h"

#include "scale/scale_dispatch.h"
#include "scale/scale_modes.h"
#include "scale/table_builders.h"

namespace gifapi {

namespace {

enum class Filter { Triangle, KeysCubic, Lanczos2, Lanczos3, Spline16, Spline36, Area, Gaussian, BlackmanSinc };

struct FilterInfo {
  Filter filter;
  float radius;  // support in source pixels at unit scale
};

// Mode m is filter m / 2 in Float32 (even m) or Fixed16 (odd m).
constexpr FilterInfo kFilters[kScaleModeCount / 2] = {
    {Filter::Triangle, 1.0f}, {Filter::KeysCubic, 2.0f}, {Filter::Lanczos2, 2.0f},
    {Filter::Lanczos3, 3.0f}, {Filter::Spline16, 2.0f},  {Filter::Spline36, 3.0f},
    {Filter::Area, 0.0f},     {Filter::Gaussian, 2.0f},  {Filter::BlackmanSinc, 4.0f},
};
static_assert(kFilters[12 / 2].filter == Filter::Area, "ScaleLeavesDestinationUnwritten names the area modes");

Kernel MakeKernel(Filter filter, float parameter) {
  switch (filter) {
    case Filter::Triangle:
      return TriangleKernel();
    case Filter::KeysCubic:
      return KeysCubicKernel(parameter);
    case Filter::Lanczos2:
      return LanczosKernel(2.0f);
    case Filter::Lanczos3:
      return LanczosKernel(3.0f);
    case Filter::Spline16:
      return Spline16Kernel();
    case Filter::Spline36:
      return Spline36Kernel();
    case Filter::Gaussian:
      return GaussianKernel();
    case Filter::BlackmanSinc:
      return BlackmanSincKernel();
    case Filter::Area:
      break;
  }
  return Kernel{};
}

}  // namespace

WeightFormat ScaleModeFormat(int32_t mode) { return mode % 2 == 0 ? WeightFormat::Float32 : WeightFormat::Fixed16; }

void BuildScaleTables(ScaleTables& tables, int32_t mode, float parameter, int32_t srcWidth, int32_t srcHeight,
                      int32_t dstWidth, int32_t dstHeight) {
  const FilterInfo& info = kFilters[mode / 2];
  const WeightFormat format = ScaleModeFormat(mode);
  if (info.filter == Filter::Area) {
    BuildAreaTable(tables.horizontal, format, srcWidth, dstWidth, false);
    BuildAreaTable(tables.vertical, format, srcHeight, dstHeight, true);
    return;
  }
  const Kernel kernel = MakeKernel(info.filter, parameter);
  BuildKernelTable(tables.horizontal, format, srcWidth, dstWidth, info.radius, kernel, false);
  BuildKernelTable(tables.vertical, format, srcHeight, dstHeight, info.radius, kernel, true);
}

void ScaleImageWith(const PassKernels& kernels, const uint32_t* srcPixels, int32_t srcStride, int32_t srcWidth,
                    int32_t srcHeight, uint32_t* dstPixels, int32_t dstStride, int32_t dstWidth, int32_t dstHeight,
                    int32_t mode, float parameter) {
  if (mode < 0 || mode >= kScaleModeCount) throw ScaleModeNotSupported{};
  if (ScaleLeavesDestinationUnwritten(mode, srcWidth, srcHeight, dstWidth, dstHeight)) return;

  ScaleTables tables;
  BuildScaleTables(tables, mode, parameter, srcWidth, srcHeight, dstWidth, dstHeight);
  RunPasses(kernels, ScaleModeFormat(mode), tables, srcPixels, srcStride, srcWidth, dstPixels, dstStride, dstWidth,
            dstHeight);
}

void ScaleImage(const uint32_t* srcPixels, int32_t srcStride, int32_t srcWidth, int32_t srcHeight, uint32_t* dstPixels,
                int32_t dstStride, int32_t dstWidth, int32_t dstHeight, int32_t mode, float parameter) {
  ScaleImageWith(*ActiveScaleKernels().passes, srcPixels, srcStride, srcWidth, srcHeight, dstPixels, dstStride,
                 dstWidth, dstHeight, mode, parameter);
}

}  // namespace gifapi
