#pragma once
// One frame of a WebP file through libavcodec's WebP decoder, which reads
// still pictures only: the frame's coded picture (and its alpha) is handed
// over wrapped as a still WebP file of its own.

#include <cstdint>
#include <cstdio>

#include "common/argb_buffer.h"
#include "common/status.h"
#include "platform/linux/ffmpeg_handles.h"
#include "platform/linux/webp_container.h"

namespace gifapi::platform {

class WebpFrameDecoder {
 public:
  // kOutOfMemory, or kUnsupported when this FFmpeg has no WebP decoder.
  Status Open(int64_t maxPixels);
  // The frame's picture as packed premultiplied B, G, R, A of the frame's
  // size; false when it cannot be read or decoded, or decodes to another size.
  bool Decode(std::FILE* file, const WebpFrame& frame, ArgbBuffer& out);

 private:
  bool Wrap(std::FILE* file, const WebpFrame& frame);

  CodecPtr decoder_;
  PacketPtr packet_;
  FramePtr frame_;
};

}  // namespace gifapi::platform
