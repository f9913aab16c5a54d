#pragma once

#include <cstdint>
#include <string>

#include "common/thread_pool.h"
#include "convert/gif_converter_base.h"
#include "source/frame_pipeline.h"
#include "source/staging_store.h"
#include "source/video_source.h"

namespace gifapi {

// Converts one video file: stage 0 reads, samples or blends, scales and stages
// the frames; stage 1 encodes the staged files in order.
class VideoToGif final : public GifConverterBase {
 public:
  VideoToGif();
  // Tests give a reader of their own making.
  explicit VideoToGif(VideoReaderFactory createReader);
  ~VideoToGif() override;

  // Opens the video and prepares its staging folder; fails (and Convert
  // then gives the same reason) when it cannot.
  Status OpenVideo(const std::u16string& path);
  using GifConverterBase::Convert;
  Status Convert(const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress,
                 ThreadPool* pool) override;

  VideoSource source;  // the open reader and the stream's format and rate
  std::u16string outputPath;
  StagingStore staging;    // the folder and files between the two stages
  FramePipeline pipeline;  // reads into staging; its durations go to stage 1

 private:
  Status RunStages(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool);

  VideoReaderFactory createReader_;
  bool opened_ = false;
  Status openStatus_;  // why OpenVideo failed
};

}  // namespace gifapi
