#pragma once
// The open video: its reader, the agreed output subtype and the stream's frame
// rate, and the reading stage that pulls every sample of the first video
// stream into the frame pipeline.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/video_reader.h"
#include "source/frame_pipeline.h"
#include "source/sample_span.h"
#include "source/staging_store.h"
#include "source/trace.h"
#include "source/video_host.h"

namespace gifapi {

using VideoReaderFactory =
    std::function<Status(const std::u16string& path, std::unique_ptr<platform::VideoReader>& reader)>;

// Frames expected from a stream: presentation duration over the frame duration
// 10,000,000 * denominator / numerator; 0 when the rate or the frame duration
// is 0.
int32_t EstimateFrameCount(int64_t presentationDuration, uint32_t rateNumerator, uint32_t rateDenominator);

class VideoSource {
 public:
  // Opens the video, selects only its first video stream, agrees a subtype
  // and prepares the staging folder. The first step that fails says why:
  // kInputUnreadable naming the video, kUnsupported when no subtype is
  // agreed, kNoRoomToStage.
  Status OpenVideo(const std::u16string& path, const VideoReaderFactory& createReader, StagingStore& staging);
  Status ConfigureDecoder(uint32_t stream);
  // 0 x 0 (and the rate left as it was) when the format cannot be read.
  void GetVideoFormat(uint32_t& width, uint32_t& height);
  // GetVideoFormat with the sides as the frames are shown (swapped for a
  // stream stored on its side).
  void GetUprightFormat(uint32_t& width, uint32_t& height);
  // The reading stage: Ok when it read to the end of the stream, the failing
  // status otherwise: kStopped when the host asked to stop, kNoRoomToStage
  // when a frame could not be staged.
  Status ProcessSamples(VideoHost& host, FramePipeline& pipeline);
  // The presentation's length in whole milliseconds, when the reader knows it.
  std::optional<int64_t> DurationMs();

  std::unique_ptr<platform::VideoReader> reader;
  std::u16string inputPath;
  platform::VideoSubtype subtype = platform::VideoSubtype::None;
  uint32_t rateNumerator = 0;
  uint32_t rateDenominator = 0;
  // The part of the video read and its speed; the whole at its own speed
  // unless the conversion asks otherwise.
  SampleSpan span;
  // True once a sample inside the span was read.
  bool spanReached = false;
  // The switch as it stands when the conversion (which makes this source) starts.
  Trace trace = Trace::FromEnvironment();
};

}  // namespace gifapi
