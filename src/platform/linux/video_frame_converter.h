#pragma once
// Turns decoded frames into the buffer layouts the video reader hands over
// (see FrameBuffer): the decoder's planes copied as they are when format and
// size already match, libswscale otherwise; HDR frames tone-mapped to SDR.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/linux/ffmpeg_handles.h"
#include "platform/linux/hdr_frame_mapper.h"
#include "platform/video_reader.h"

namespace gifapi::platform {

class VideoFrameConverter {
 public:
  // Converts `frame` to `subtype` at width x height into the converter's own
  // storage; `out` stays valid until the next call or the converter's end.
  Status Convert(const AVFrame& frame, VideoSubtype subtype, int width, int height, FrameBuffer& out);
  // What Convert would refuse for a layout that cannot be made, without
  // converting; and what the first frame fixes for the frames after it (the
  // HDR peak), so that the same frames come out whichever are converted.
  Status Prepare(const AVFrame& frame, VideoSubtype subtype, int width, int height);

  // The HDR peak of the stream's metadata, for frames that carry none.
  void SetHdrStreamPeak(double nits) { hdr_.SetStreamPeakNits(nits); }

 private:
  struct AvFree {
    void operator()(uint8_t* p) const { av_free(p); }
  };

  bool Reserve(size_t bytes);
  Status Scale(const AVFrame& frame, AVPixelFormat format, int width, int height, uint8_t* const planes[4],
               const int linesizes[4]);

  std::unique_ptr<uint8_t, AvFree> storage_;
  size_t capacity_ = 0;
  ScalerPtr scaler_;
  // What scaler_ was last set up for, so that the colour details are set
  // again only when something changed (a context made anew may reuse the old
  // one's address, so the pointer alone does not tell).
  struct ScalerKey {
    int srcWidth = 0, srcHeight = 0, srcFormat = -1, width = 0, height = 0, format = -1, range = -1, matrix = -1;
    bool operator==(const ScalerKey&) const = default;
  };
  ScalerKey scalerKey_;
  HdrFrameMapper hdr_;
};

}  // namespace gifapi::platform
