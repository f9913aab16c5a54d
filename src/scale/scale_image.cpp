#include "scale/scale_image.h"

#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <mutex>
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

namespace {

// What the tables of a request depend on.
struct TableKey {
  int32_t mode;
  uint32_t parameterBits;
  int32_t srcWidth, srcHeight, dstWidth, dstHeight;
  bool operator==(const TableKey&) const = default;
};

// Every frame of a video asks for the same tables: the last few built are
// kept, for any thread, while they are small (a large source's passes cost
// far more than its tables). A plain object rather than one per thread,
// which on Windows would keep the library loaded for as long as a host's
// thread lives.
class TableCache {
 public:
  std::shared_ptr<const ScaleTables> Find(const TableKey& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_)
      if (entry.tables && entry.key == key) return entry.tables;
    return nullptr;
  }
  void Keep(const TableKey& key, std::shared_ptr<const ScaleTables> tables) {
    if (tables->horizontal.weights.size() + tables->vertical.weights.size() > kMostCells) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    entries_[next_] = {key, std::move(tables)};
    next_ = (next_ + 1) % entries_.size();
  }

 private:
  static constexpr size_t kMostCells = size_t{1} << 16;  // 256 KiB of cells
  struct Entry {
    TableKey key{};
    std::shared_ptr<const ScaleTables> tables;
  };
  std::mutex mutex_;
  std::array<Entry, 4> entries_;
  size_t next_ = 0;
};

TableCache& RecentTables() {
  static TableCache cache;
  return cache;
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

Status ScaleImageWith(const PassKernels& kernels, ArgbView src, MutableArgbView dst, int32_t mode, float parameter) {
  if (mode < 0 || mode >= kScaleModeCount) {
    return Status(ErrorCode::kInvalidArgument, "scale mode " + std::to_string(mode) + " is not supported");
  }
  if (ScaleLeavesDestinationUnwritten(mode, src.width, src.height, dst.width, dst.height)) return Status::Ok();

  const TableKey key{mode, std::bit_cast<uint32_t>(parameter), src.width, src.height, dst.width, dst.height};
  std::shared_ptr<const ScaleTables> tables = RecentTables().Find(key);
  if (!tables) {
    auto built = std::make_shared<ScaleTables>();
    BuildScaleTables(*built, mode, parameter, src.width, src.height, dst.width, dst.height);
    tables = std::move(built);
    RecentTables().Keep(key, tables);
  }
  RunPasses(kernels, ScaleModeFormat(mode), *tables, src, dst);
  return Status::Ok();
}

Status ScaleImage(ArgbView src, MutableArgbView dst, int32_t mode, float parameter) {
  return ScaleImageWith(*ActiveScaleKernels().passes, src, dst, mode, parameter);
}

}  // namespace gifapi
