/*
 * Grants the decoder's own layout only when colour details, pixel format and delivery size all fit
 * it; otherwise RGB32 is the one subtype accepted.
 */
#include "platform/linux/video_subtype_rule.h"

namespace gifapi::platform {
namespace {

bool LimitedRangeBt601(const NativeFormat& f) {
  if (f.range == AVCOL_RANGE_JPEG || f.hdr) return false;
  return f.matrix == AVCOL_SPC_UNSPECIFIED || f.matrix == AVCOL_SPC_BT470BG || f.matrix == AVCOL_SPC_SMPTE170M;
}

}  // namespace

bool SubtypeAccepted(const NativeFormat& native, int outWidth, int outHeight, VideoSubtype subtype) {
  const bool evenWidth = outWidth % 2 == 0;
  const bool evenHeight = outHeight % 2 == 0;
  const bool bt601 = LimitedRangeBt601(native);
  if (bt601 && native.pixelFormat == AV_PIX_FMT_YUV420P && evenWidth && evenHeight)
    return subtype == VideoSubtype::IYUV || subtype == VideoSubtype::YV12;
  // Height is free here, since packed 4:2:2 shares chroma only along a row: 640x361 stays YUY2,
  // 641x360 falls to RGB32.
  if (bt601 && native.pixelFormat == AV_PIX_FMT_YUYV422 && evenWidth) return subtype == VideoSubtype::YUY2;
  return subtype == VideoSubtype::RGB32;
}

}  // namespace gifapi::platform
