/*
 * Runs SubtypeAccepted over a table that pairs native video formats with the subtypes they may be
 * handed over in. Each row becomes a NativeFormat that is asked about RGB32, YUY2, IYUV and YV12,
 * and then about None, which must be refused every time. In the table, planar 4:2:0 goes out as
 * IYUV or YV12 and packed 4:2:2 as YUY2, while an unsuitable range, matrix, size or HDR light
 * leaves RGB32 as the only choice.
 */
#include "platform/linux/video_subtype_rule.h"

#include <gtest/gtest.h>

namespace gifapi::platform {
namespace {

// The one subtype each native format is handed over in.
TEST(VideoSubtypeRule, EachFormatAcceptsExactlyItsOwnSubtypes) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    AVColorSpace matrix;
    int width, height;
    // Exactly one of these is true in each row. IYUV and YV12 share a flag because they hold the
    // same planes with the chroma order swapped.
    bool rgb32, yuy2, iyuvAndYv12;
    bool hdr = false;
  };
  constexpr auto kTv = AVCOL_RANGE_MPEG, kPc = AVCOL_RANGE_JPEG, kNoRange = AVCOL_RANGE_UNSPECIFIED;
  // Odd sizes matter only where chroma is halved: 64x49 rules out 4:2:0 but not YUYV422, which
  // halves chroma across the width alone, while 65x48 rules out both.
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, kNoRange, AVCOL_SPC_UNSPECIFIED, 64, 48, false, false, true},
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_BT470BG, 64, 48, false, false, true},
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_SMPTE170M, 64, 48, false, false, true},
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_BT709, 64, 48, true, false, false},
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_BT2020_NCL, 64, 48, true, false, false},
      {AV_PIX_FMT_YUV420P, kPc, AVCOL_SPC_UNSPECIFIED, 64, 48, true, false, false},
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_UNSPECIFIED, 65, 48, true, false, false},
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_UNSPECIFIED, 64, 49, true, false, false},
      {AV_PIX_FMT_YUVJ420P, kPc, AVCOL_SPC_BT470BG, 64, 48, true, false, false},
      {AV_PIX_FMT_YUYV422, kTv, AVCOL_SPC_UNSPECIFIED, 64, 49, false, true, false},
      {AV_PIX_FMT_YUYV422, kTv, AVCOL_SPC_UNSPECIFIED, 65, 48, true, false, false},
      {AV_PIX_FMT_YUYV422, kTv, AVCOL_SPC_BT709, 64, 48, true, false, false},
      {AV_PIX_FMT_YUV422P, kTv, AVCOL_SPC_UNSPECIFIED, 64, 48, true, false, false},
      {AV_PIX_FMT_YUV420P10LE, kTv, AVCOL_SPC_UNSPECIFIED, 64, 48, true, false, false},
      {AV_PIX_FMT_NV12, kTv, AVCOL_SPC_UNSPECIFIED, 64, 48, true, false, false},
      {AV_PIX_FMT_GRAY8, kTv, AVCOL_SPC_UNSPECIFIED, 64, 48, true, false, false},
      {AV_PIX_FMT_RGB24, kPc, AVCOL_SPC_RGB, 64, 48, true, false, false},
      // PQ or HLG light is tone-mapped, which only the RGB32 path does.
      {AV_PIX_FMT_YUV420P, kTv, AVCOL_SPC_UNSPECIFIED, 64, 48, true, false, false, true},
      {AV_PIX_FMT_YUYV422, kTv, AVCOL_SPC_BT470BG, 64, 48, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " range " << c.range << " matrix " << c.matrix << " " << c.width
                                    << "x" << c.height << (c.hdr ? " HDR" : ""));
    const NativeFormat f{c.width, c.height, c.format, c.range, c.matrix, c.hdr};
    EXPECT_EQ(SubtypeAccepted(f, c.width, c.height, VideoSubtype::RGB32), c.rgb32);
    EXPECT_EQ(SubtypeAccepted(f, c.width, c.height, VideoSubtype::YUY2), c.yuy2);
    EXPECT_EQ(SubtypeAccepted(f, c.width, c.height, VideoSubtype::IYUV), c.iyuvAndYv12);
    EXPECT_EQ(SubtypeAccepted(f, c.width, c.height, VideoSubtype::YV12), c.iyuvAndYv12);
    EXPECT_FALSE(SubtypeAccepted(f, c.width, c.height, VideoSubtype::None));
  }
}

}  // namespace
}  // namespace gifapi::platform
