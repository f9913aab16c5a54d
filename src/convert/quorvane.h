#pragma once

#include <cstdint>
#include <string>

#include "common/thread_pool.h"
#include "convert/gif_converter_base.h"
#include "source/frame_timing.h"
#include "source/staging_store.h"
#include "source/video_source.h"

namespace gifapi {

// Converts one video file: stage 0 reads, samples or blends, scales and stages
// the frames; stage 1 encodes the staged files in order.
class Quorvane final : public GifConverterBase {
 public:
  Quorvane();
  // Tests give a reader of their own making.
  explicit Quorvane(VideoReaderFactory createReader);
  ~Quorvane() override;

  // Opens the video and prepares its staging folder; false when it cannot.
  bool OpenVideo(const std::u16string& path);
  int32_t Convert(const std::u16string& outputPath, ConverterHandle& handle) override;

  // reader, inputPath, subtype, rateNumerator, rateDenominator
  VideoSource source;
  std::u16string outputPath;
  // tempFolder, tempFiles, createdFolder
  StagingStore staging;
  // frameInterval, blendBuffer, blendCount, timeAccumulator, durations
  FrameTiming timing;
  ConverterHandle* handle = nullptr;  // of the running conversion, not owned

 private:
  [[nodiscard]] bool RunStages();

  VideoReaderFactory createReader_;
  bool opened_ = false;
  ThreadPool* pool_ = nullptr;  // of the running conversion when it has threads
};

}  // namespace gifapi
