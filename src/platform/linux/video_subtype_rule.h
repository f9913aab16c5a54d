#pragma once
// Which output subtypes the video reader accepts for a decoded format.
//
// 8-bit limited-range 4:2:0 planar and packed 4:2:2 video with the BT.601
// matrix (or none given) is handed over in its own planes, so the library's
// exact YUV conversion does the work; everything else (RGB, full range, other
// matrices, depths or subsampling, HDR) is converted to RGB32 here with the
// stream's own matrix and range. Odd frame sizes also take RGB32: the planar
// layouts handed over have no room for a half chroma sample.

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "platform/video_reader.h"

namespace gifapi::platform {

struct NativeFormat {
  int width = 0;
  int height = 0;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  int range = AVCOL_RANGE_UNSPECIFIED;  // AVColorRange, possibly out of its range
  int matrix = AVCOL_SPC_UNSPECIFIED;   // AVColorSpace, likewise
  bool hdr = false;                     // PQ or HLG light, tone-mapped on the way to RGB32
  bool operator==(const NativeFormat&) const = default;
};

// `outWidth` x `outHeight` is the size frames are delivered at.
bool SubtypeAccepted(const NativeFormat& native, int outWidth, int outHeight, VideoSubtype subtype);

}  // namespace gifapi::platform
