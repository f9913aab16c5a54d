#pragma once

#include <cstdint>
#include <string>

#include "convert/gif_converter_base.h"
#include "convert/play_order.h"
#include "source/frame_pipeline.h"
#include "source/staging_store.h"
#include "source/trace.h"
#include "source/video_source.h"

namespace gifapi {

class ConversionHost;

// Converts one video file: stage 0 reads, samples or blends, scales and stages
// the frames; stage 1 encodes the staged files in order.
class VideoToGif final : public GifConverterBase {
 public:
  VideoToGif();
  // Tests give a reader of their own making.
  explicit VideoToGif(VideoReaderFactory createReader);
  ~VideoToGif() override;

  // The switch for the reading stage's trace lines; before OpenVideo.
  void SetTrace(Trace trace) { source_.trace = trace; }
  // Opens the video and prepares its staging folder; fails (and Convert
  // then gives the same reason) when it cannot.
  Status OpenVideo(const std::u16string& path);
  using GifConverterBase::Convert;
  Status Convert(const std::u16string& outputPath, const ConversionSettings& settings, ProgressSink& progress,
                 ThreadPool* pool) override;

 private:
  Status ReadFrames(ConversionHost& host);
  // Why the frames could not be staged, as the staging store saw it.
  Status StagingFailure() const;
  // `lastPass`: each staged file is deleted after its last use.
  Status WriteFrames(ProgressSink& progress, ThreadPool* pool, const OutputSize& size, const Colormap& palette,
                     int32_t loopCount, const PlayOrder& order, bool lastPass);

  VideoSource source_;  // the open reader and the stream's format and rate
  std::u16string outputPath_;
  StagingStore staging_;    // the folder and files between the two stages
  FramePipeline pipeline_;  // reads into staging; its durations go to stage 1
  VideoReaderFactory createReader_;
  bool opened_ = false;
  Status openStatus_{ErrorCode::kInvalidArgument, "no video was opened"};  // why OpenVideo failed
};

}  // namespace gifapi
