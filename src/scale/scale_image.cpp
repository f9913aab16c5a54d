/*
 * Turns a mode number into a filter and weight format, builds one weight table per axis and runs
 * the two passes over them. Requests are checked first, so bad modes and empty sizes never reach
 * the table builders. Small tables stay in a per-thread cache keyed by mode, parameter and all
 * four sizes, which needs no lock. Large ones are used once and freed.
 */
#include "scale/scale_image.h"

#include <bit>
#include <cstddef>
#include <string>
#include <utility>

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

// The parameter reaches the Keys cubic alone. Area has no kernel and would get a null weights
// pointer, so BuildScaleTables must branch off before calling this.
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
  // The index is unchecked, so the mode must already be in range. Mode 15 gives entry 7, Gaussian,
  // and being odd uses Fixed16.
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

Status ScaleImageWith(const PassKernels& kernels, ArgbView src, MutableArgbView dst, int32_t mode, float parameter) {
  if (mode < 0 || mode >= kScaleModeCount) {
    return Status(ErrorCode::kInvalidArgument, "scale mode " + std::to_string(mode) + " is not supported");
  }
  if (ScaleLeavesDestinationUnwritten(mode, src.width, src.height, dst.width, dst.height)) return Status::Ok();

  // Every frame of a video asks for the same tables: each thread keeps the
  // last ones it built, unless they are large (a large source, whose passes
  // cost far more than its tables), which would stay on the thread.
  struct CachedTables {
    int32_t mode = -1;
    uint32_t parameterBits = 0;
    int32_t srcWidth = 0, srcHeight = 0, dstWidth = 0, dstHeight = 0;
    ScaleTables tables;
  };
  constexpr size_t kMostCachedCells = size_t{1} << 16;
  thread_local CachedTables cached;
  // Comparing bits rather than floats lets a NaN parameter match itself instead of forcing a
  // rebuild on each call.
  const uint32_t parameterBits = std::bit_cast<uint32_t>(parameter);
  if (cached.mode != mode || cached.parameterBits != parameterBits || cached.srcWidth != src.width ||
      cached.srcHeight != src.height || cached.dstWidth != dst.width || cached.dstHeight != dst.height) {
    // Resetting first frees the old tables before new ones are built, and if building throws, the
    // key is left at mode -1, which no valid request matches.
    cached = {};
    ScaleTables tables;
    BuildScaleTables(tables, mode, parameter, src.width, src.height, dst.width, dst.height);
    // The limit counts the weight cells of both axes together: 65536 cells of four bytes are 256
    // KiB per thread.
    if (tables.horizontal.weights.size() + tables.vertical.weights.size() > kMostCachedCells) {
      RunPasses(kernels, ScaleModeFormat(mode), tables, src, dst);
      return Status::Ok();
    }
    // The key is stored together with finished tables, so a matching key implies usable tables.
    cached = {mode, parameterBits, src.width, src.height, dst.width, dst.height, std::move(tables)};
  }
  // The kernels are not part of the key because the tables do not depend on them.
  RunPasses(kernels, ScaleModeFormat(mode), cached.tables, src, dst);
  return Status::Ok();
}

Status ScaleImage(ArgbView src, MutableArgbView dst, int32_t mode, float parameter) {
  return ScaleImageWith(*ActiveScaleKernels().passes, src, dst, mode, parameter);
}

}  // namespace gifapi
