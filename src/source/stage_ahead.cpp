#include "source/stage_ahead.h"

#include <memory>
#include <utility>

#include "platform/platform_services.h"
#include "platform/file_system.h"
#include "platform/png_writer.h"

namespace gifapi {

namespace {

// Frames from this size on (1080p) have their freed memory handed back every
// few frames written: the allocator arenas of the pool threads and the
// decoder's would otherwise keep some frames of it.
constexpr int64_t kReleaseFrameBytes = int64_t{8} << 20;
constexpr size_t kFramesPerRelease = 8;
// Weights waiting to be summed: three 540-wide output frames, a 1080p one
// alone.
constexpr size_t kSummingBudgetBytes = size_t{4} << 20;

// The staging file's descriptor, closed unless a task wrote through it.
struct StagedDescriptor {
  int fd = -1;
  StagedDescriptor() = default;
  StagedDescriptor(const StagedDescriptor&) = delete;
  StagedDescriptor& operator=(const StagedDescriptor&) = delete;
  ~StagedDescriptor() {
    if (fd >= 0) platform::CloseDescriptor(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

}  // namespace

StageAhead::StageAhead(ThreadPool* pool, StagingStore& staging, ColorWeightTable& table)
    : pool_(pool && pool->Threads() > 1 ? pool : nullptr),
      staging_(staging),
      table_(table),
      adder_(table, pool_, kSummingBudgetBytes),
      staged_(pool_) {}

bool StageAhead::Queue(FrameMaker shape, int64_t bytes, const std::u16string& path) {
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
  if (!pool_) {
    ArgbBuffer scratch = TakeScratch();
    Staged staged;
    staged.weighed = Weigh(shape(scratch), false);
    GiveScratch(std::move(scratch));
    staged_.PushMade(std::move(staged));
  } else {
    // The file is taken now, in staging order; a failure to take it is
    // reported in its turn.
    auto file = std::make_shared<StagedDescriptor>();
    Status taken;
    const bool writeAhead = platform::EncodesPngOnAnyThread();
    if (writeAhead) taken = staging_.TakeStagedFile(path, file->fd);
    staged_.Push([this, shape = std::move(shape), file, taken, writeAhead, path] {
      Staged staged;
      ArgbBuffer scratch = TakeScratch();
      staged.weighed = Weigh(shape(scratch), true);
      GiveScratch(std::move(scratch));
      if (writeAhead) {
        staged.written = true;
        staged.outcome = taken;
        if (taken.ok()) {
          const ArgbBuffer& frame = staged.weighed.frame;
          std::vector<uint8_t> png;
          (void)platform::EncodePngRgb(frame.pixels.get(), frame.stride, frame.width, frame.height, png);
          staged.outcome = StagingStore::WriteEncodedPng(file->Release(), path, png);
        }
        staged.weighed.frame.Reset();
      }
      return staged;
    });
  }
  // Whatever is finished is taken now, so that the weights reach the table
  // as soon as they can and the window does not fill with done frames.
  while (staged_.FrontDone()) WriteOldest();
  return !failed_;
}

void StageAhead::WriteOldest() {
  Staged staged = staged_.Pop();
  const std::u16string path = std::move(paths_.front());
  paths_.pop_front();
  // A frame missing from the staging folder would be missing from the GIF.
  const Status written = staged.written ? staging_.NoteStagedWrite(staged.outcome)
                                        : staging_.WriteStagedPixels(path, ViewOf(staged.weighed.frame));
  if (!written.ok()) failed_ = true;
  AddWeighed(adder_, table_, staged.weighed);
  ++writtenSinceRelease_;
}

ArgbBuffer StageAhead::TakeScratch() {
  const std::lock_guard<std::mutex> lock(scratchMutex_);
  if (scratch_.empty()) return {};
  ArgbBuffer scratch = std::move(scratch_.back());
  scratch_.pop_back();
  return scratch;
}

void StageAhead::GiveScratch(ArgbBuffer scratch) {
  if (!scratch.pixels) return;
  const std::lock_guard<std::mutex> lock(scratchMutex_);
  scratch_.push_back(std::move(scratch));
}

bool StageAhead::Finish() {
  while (staged_.Size() > 0) WriteOldest();
  adder_.Finish();
  scratch_.clear();
  // What the pool's threads freed of the staged frames would otherwise stay
  // with them through the rest of the conversion.
  if (pool_) platform::ReleaseFreeMemory();
  return !failed_;
}

}  // namespace gifapi
