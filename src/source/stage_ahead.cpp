#include "source/stage_ahead.h"

#include <utility>

#include "platform/platform_services.h"
#include "platform/png_writer.h"

namespace gifapi {

namespace {

// Frames from this size on (1080p) have their freed memory handed back every
// few frames written: the allocator arenas of the pool threads and the
// decoder's would otherwise keep some frames of it.
constexpr int64_t kReleaseFrameBytes = int64_t{8} << 20;
constexpr size_t kFramesPerRelease = 8;

}  // namespace

StageAhead::StageAhead(ThreadPool* pool, StagingStore& staging, ColorWeightTable& table)
    : pool_(pool && pool->Threads() > 1 ? pool : nullptr), staging_(staging), table_(table), staged_(pool_) {}

bool StageAhead::Queue(std::function<ArgbBuffer()> shape, int64_t bytes, const std::u16string& path) {
  // Listed first, so that it is cleaned whatever happens next.
  staging_.ListStagedFile(path);
  const size_t window = AheadWindowSize(pool_, bytes);
  while (staged_.Size() >= window) WriteOldest();
  if (pool_ && bytes >= kReleaseFrameBytes && writtenSinceRelease_ >= kFramesPerRelease) {
    platform::ReleaseFreeMemory();
    writtenSinceRelease_ = 0;
  }
  if (failed_) return false;

  paths_.push_back(path);
  const bool ahead = pool_ != nullptr;
  staged_.Push([shape = std::move(shape), ahead] {
    Staged staged;
    staged.weighed = Weigh(shape(), ahead);
    const ArgbBuffer& p = staged.weighed.frame;
    staged.encoded = ahead && platform::EncodesPngOnAnyThread();
    if (staged.encoded) (void)platform::EncodePngRgb(p.pixels.get(), p.stride, p.width, p.height, staged.png);
    return staged;
  });
  // Whatever is finished is written now, so that files appear as they would
  // one by one.
  while (staged_.FrontDone()) WriteOldest();
  return !failed_;
}

void StageAhead::WriteOldest() {
  const Staged staged = staged_.Pop();
  const std::u16string path = std::move(paths_.front());
  paths_.pop_front();
  const ArgbBuffer& p = staged.weighed.frame;
  // A frame missing from the staging folder would be missing from the GIF.
  const Status written =
      staged.encoded ? staging_.WriteStagedPng(path, staged.png) : staging_.WriteStagedPixels(path, ViewOf(p));
  if (!written.ok()) failed_ = true;
  AddWeighed(table_, staged.weighed);
  ++writtenSinceRelease_;
}

bool StageAhead::Finish() {
  while (staged_.Size() > 0) WriteOldest();
  // What the pool's threads freed of the staged frames would otherwise stay
  // with them through the rest of the conversion.
  if (pool_) platform::ReleaseFreeMemory();
  return !failed_;
}

}  // namespace gifapi
