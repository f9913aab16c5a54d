/*
 * Runs the video reader over small clips generated with FFmpeg and checks formats, timing, pixel
 * layouts, seeking and refusals. Clips builds each clip by name and hands out its path, Open turns
 * that path into a reader, and Negotiate must settle a subtype before samples can be read. ReadAll
 * then collects the whole stream where a test needs every frame, while tests of single pixels call
 * ReadSample themselves. The clips are shared between tests, so a test that needs a damaged or
 * joined file builds it in its own directory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "platform/reader_reads.h"
#include "platform/video_reader.h"

namespace gifapi::platform {
namespace {

using test::MakeClip;
using test::TempDir;
using test::TestSource;
using test::U16;

// Takes the first list by value, so the caller's list is left alone and one set of encoder
// arguments can serve several clips.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Clips are made once for the whole suite, on first use.
class Clips {
 public:
  static std::filesystem::path Get(const std::string& name) {
    static TempDir dir;
    static std::map<std::string, std::filesystem::path> made;
    // Only clips that were made successfully are remembered, so a failed one is tried again at the
    // next request.
    if (auto it = made.find(name); it != made.end()) return it->second;
    const auto path = dir / name;
    const std::string h264 = test::Mp4VideoEncoder();
    const std::vector<std::string> mp4 = {"-c:v", h264, "-pix_fmt", "yuv420p"};
    bool ok = false;
    if (name == "30.mp4") {
      ok = MakeClip(path, Join(TestSource(64, 48, "30", 1.0), mp4));
    } else if (name == "ntsc.mp4") {
      ok = MakeClip(path, Join(TestSource(64, 48, "30000/1001", 1.0), mp4));
    } else if (name == "60.mp4") {
      ok = MakeClip(path, Join(TestSource(64, 48, "60", 0.5), mp4));
    } else if (name == "wmv2.wmv") {
      ok = MakeClip(path, Join(TestSource(64, 48, "30", 1.0), {"-c:v", "wmv2"}));
    } else if (name == "audio.mp4") {
      ok = MakeClip(path, {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "aac"});
    } else if (name == "cover.png") {
      ok = MakeClip(path, {"-f", "lavfi", "-i", "color=c=blue:s=32x32", "-frames:v", "1"});
    } else if (name == "audio_cover.mp4") {
      // The nested Get makes the cover first if needed. The picture is the only video stream here
      // and is marked as attached, so the file must count as having no video.
      ok = MakeClip(path, {"-f", "lavfi", "-i", "sine=duration=0.5", "-i", Get("cover.png").string(), "-map", "0",
                           "-map", "1", "-c:a", "aac", "-c:v", "copy", "-disposition:v:0", "attached_pic"});
    } else if (name == "video_cover.mp4") {
      ok = MakeClip(path, {"-i", Get("30.mp4").string(), "-i", Get("cover.png").string(), "-map", "0", "-map", "1",
                           "-c", "copy", "-disposition:v:1", "attached_pic"});
    } else if (name == "faststart.mp4") {
      // Two seconds at 30 fps give 60 frames with a key frame every 10, which the seek test counts
      // on. The faststart flag puts the index ahead of the frame data, so the file can still be
      // opened after its tail is cut off.
      ok = MakeClip(path, Join(TestSource(128, 96, "30", 2.0), Join(mp4, {"-g", "10", "-movflags", "+faststart"})));
    } else if (name == "yuvj.mp4") {
      ok = MakeClip(path, {"-f", "lavfi", "-i", "color=c=0x3060C0:s=64x48:r=30:d=0.2", "-c:v", "mjpeg", "-pix_fmt",
                           "yuvj420p", "-q:v", "2"});
    } else if (name == "bt709.mp4") {
      // Green 0x20C040 converted with the BT.709 matrix and tagged so.
      ok = h264 == "libx264" &&
           MakeClip(path, {"-f", "lavfi", "-i", "color=c=0x20C040:s=64x48:r=30:d=0.2", "-vf",
                           "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
    } else if (name == "red420.avi") {
      // Red in limited-range BT.601: Y 81, U 90, V 240.
      ok = MakeClip(path,
                    {"-f", "lavfi", "-i", "color=c=red:s=66x50:r=30:d=0.1", "-c:v", "rawvideo", "-pix_fmt", "yuv420p"});
    } else if (name == "red422.avi") {
      ok = MakeClip(path,
                    {"-f", "lavfi", "-i", "color=c=red:s=66x50:r=30:d=0.1", "-c:v", "rawvideo", "-pix_fmt", "yuyv422"});
    } else if (name == "odd420.avi") {
      // An odd width and height can't be halved evenly for 4:2:0 chroma, and the reader is
      // expected to offer RGB32 for this clip.
      ok = MakeClip(path, {"-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=0.1", "-vf", "scale=65:49", "-c:v",
                           "rawvideo", "-pix_fmt", "yuv420p"});
    } else if (name == "part_a.ts") {
      ok = MakeClip(path, Join(TestSource(64, 48, "30", 0.5), {"-c:v", "mpeg2video", "-pix_fmt", "yuv420p"}));
    } else if (name == "far.mkv") {
      // Two frames a second long in a millisecond time base, the second so
      // late that its start still fits 64 bits of 100-ns units but its end
      // does not.
      ok = MakeClip(path, {"-f", "lavfi", "-i", "color=c=red:s=16x16:r=1", "-frames:v", "2", "-vf",
                           "setpts=N*922337203685/TB", "-c:v", "ffv1", "-fps_mode", "passthrough"});
    } else if (name == "part_b.ts") {
      // Differs from part_a.ts in both frame size and chroma format, so joining the two forces a
      // format change in the middle of the stream.
      ok = MakeClip(path, Join(TestSource(80, 64, "30", 0.5), {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p"}));
    }
    // An empty path stands for failure. Open returns null for it, so the caller's check on the
    // reader also covers a clip that could not be made.
    if (!ok) return {};
    made[name] = path;
    return path;
  }
};

struct ClipCase {
  const char* clip;
  VideoSubtype subtype;
  uint32_t width, height;
  uint32_t rateNum, rateDen;
  int frames;
  int64_t frameDuration;  // nominal, 100-ns; samples are within 1 unit (WMV: 1 ms)
  int64_t tolerance;
};

// One case for each clip, holding the subtype, size, rate and timing that the reader must report
// for it.
class ReaderClips : public testing::TestWithParam<ClipCase> {};

TEST_P(ReaderClips, NegotiatesAndReadsEveryFrameWithItsTime) {
  GIFAPI_REQUIRE_FFMPEG();
  const ClipCase& c = GetParam();
  auto reader = Open(Clips::Get(c.clip));
  ASSERT_TRUE(reader) << c.clip;
  MajorType major = MajorType::Other;
  ASSERT_TRUE(reader->GetNativeMajorType(kFirstVideoStream, major).ok());
  EXPECT_EQ(major, MajorType::Video);
  // Everything is deselected first and only the video stream selected again after negotiation, so
  // this also shows that a subtype can be set on a stream that isn't selected.
  ASSERT_TRUE(reader->SetStreamSelection(kAllStreams, false).ok());
  // Negotiate asks for RGB32 first, so an expected YUV subtype also means that the reader turned
  // RGB32 down. IYUV is reached only after both RGB32 and YUY2 were refused.
  EXPECT_EQ(Negotiate(*reader), c.subtype);
  ASSERT_TRUE(reader->SetStreamSelection(kFirstVideoStream, true).ok());

  uint32_t w = 0, h = 0, num = 0, den = 0;
  ASSERT_TRUE(reader->GetCurrentFormat(w, h, num, den).ok());
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  EXPECT_EQ(num, c.rateNum);
  EXPECT_EQ(den, c.rateDen);
  int64_t duration = 0;
  ASSERT_TRUE(reader->GetDuration(duration).ok());
  // The nominal frame duration is rounded, so the product can miss the real length: 30 frames of
  // 333'333 make 9'999'990, not 10'000'000. One frame of slack covers this.
  EXPECT_NEAR(duration, c.frames * c.frameDuration, c.frameDuration);

  const ReadResult r = ReadAll(*reader);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.typeChanges, 0);
  ASSERT_EQ(static_cast<int>(r.samples.size()), c.frames);
  EXPECT_EQ(r.samples[0].time, 0);
  for (size_t i = 0; i < r.samples.size(); ++i) {
    EXPECT_NEAR(r.samples[i].duration, c.frameDuration, c.tolerance) << i;
    if (i + 1 < r.samples.size()) {
      // Each frame must end where the next one starts, so a gap or overlap fails even if every
      // single duration looks right.
      EXPECT_NEAR(r.samples[i].time + r.samples[i].duration, r.samples[i + 1].time, c.tolerance) << i;
    }
  }
  // Durations add up: the last frame ends where the presentation does.
  EXPECT_NEAR(r.samples.back().time + r.samples.back().duration, duration, c.tolerance);
  // Further reads keep reporting the end.
  SampleRead again;
  EXPECT_TRUE(reader->ReadSample(again).ok());
  EXPECT_EQ(again.flags & kFlagEndOfStream, kFlagEndOfStream);
  EXPECT_FALSE(again.hasSample);
}

// Durations are 10'000'000 units a second divided by the frame rate: 30 fps gives 333'333, and
// 30000/1001 gives 333'666.7, rounded to 333'667.
INSTANTIATE_TEST_SUITE_P(All, ReaderClips,
                         testing::Values(ClipCase{"30.mp4", VideoSubtype::IYUV, 64, 48, 30, 1, 30, 333'333, 1},
                                         ClipCase{"ntsc.mp4", VideoSubtype::IYUV, 64, 48, 30000, 1001, 30, 333'667, 1},
                                         ClipCase{"60.mp4", VideoSubtype::IYUV, 64, 48, 60, 1, 30, 166'667, 1},
                                         ClipCase{"wmv2.wmv", VideoSubtype::IYUV, 64, 48, 30, 1, 30, 333'333, 10'000},
                                         ClipCase{"yuvj.mp4", VideoSubtype::RGB32, 64, 48, 30, 1, 6, 333'333, 1},
                                         ClipCase{"red420.avi", VideoSubtype::IYUV, 66, 50, 30, 1, 3, 333'333, 1},
                                         ClipCase{"red422.avi", VideoSubtype::YUY2, 66, 50, 30, 1, 3, 333'333, 1},
                                         ClipCase{"odd420.avi", VideoSubtype::RGB32, 65, 49, 30, 1, 3, 333'333, 1},
                                         ClipCase{"video_cover.mp4", VideoSubtype::IYUV, 64, 48, 30, 1, 30, 333'333,
                                                  1}),
                         [](const testing::TestParamInfo<ClipCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "30.mp4" becomes "30_mp4". The names must also stay unique
                           // after this replacement.
                           std::string n = info.param.clip;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// A BT.709 stream comes as RGB32 converted with its own matrix (BT.601
// coefficients would give about R 0x2D, G 0xD9, B 0x44).
TEST(VideoReader, Bt709TaggedVideoTakesRgb32InItsOwnMatrix) {
  GIFAPI_REQUIRE_FFMPEG();
  auto reader = Open(Clips::Get("bt709.mp4"));
  // Get makes this clip only when the MP4 encoder is libx264. With another encoder the path is
  // empty and Open returns null, which skips the test instead of failing it.
  if (!reader) GTEST_SKIP() << "needs libx264";
  ASSERT_EQ(Negotiate(*reader), VideoSubtype::RGB32);
  SampleRead read;
  ASSERT_TRUE(reader->ReadSample(read).ok());
  ASSERT_TRUE(read.hasSample);
  // The pixel at column 30, row 20. RGB32 stores blue first, so 0x20C040 is read back as 0x40,
  // 0xC0, 0x20.
  const uint8_t* p = read.buffer.data + 20 * read.buffer.pitch + 30 * 4;
  EXPECT_NEAR(p[0], 0x40, 4);
  EXPECT_NEAR(p[1], 0xC0, 4);
  EXPECT_NEAR(p[2], 0x20, 4);
}

TEST(VideoReader, FilesWithoutVideoAreRefused) {
  GIFAPI_REQUIRE_FFMPEG();
  TempDir dir;
  std::ofstream(dir / "junk.mp4") << "not a video at all";
  for (const auto& path :
       {Clips::Get("audio.mp4"), Clips::Get("audio_cover.mp4"), dir / "junk.mp4", dir / "missing.mp4"}) {
    std::unique_ptr<VideoReader> reader;
    const Status opened = CreateVideoReader(U16(path), reader);
    EXPECT_EQ(opened.code(), ErrorCode::kInputUnreadable) << path;
    // A result of 0 from rfind with start position 0 means that the message begins with the path.
    EXPECT_EQ(opened.message().rfind(path.string() + ": ", 0), 0u) << opened.message();
    EXPECT_FALSE(reader);
  }
}

// A frame size the stream claims above the pixel limit is refused before
// anything is decoded; under the limit the same file reads as before.
TEST(VideoReader, ClaimedFrameSizeAboveTheLimitIsRefusedBeforeDecoding) {
  GIFAPI_REQUIRE_FFMPEG();
  const auto clip = Clips::Get("30.mp4");  // 64 x 48
  std::unique_ptr<VideoReader> reader;
  // The clip has 64 * 48 = 3072 pixels, so a limit of 3071 is the largest that must still refuse
  // it.
  SetVideoDecoderLimits(1, 64 * 48 - 1);
  const Status refused = CreateVideoReader(U16(clip), reader);
  // The limits aren't tied to one reader, so they are raised again before the second open, which
  // would otherwise be refused as well.
  SetVideoDecoderLimits(8, int64_t{1} << 28);
  EXPECT_EQ(refused.code(), ErrorCode::kTooLarge);
  EXPECT_EQ(reader, nullptr);
  EXPECT_TRUE(CreateVideoReader(U16(clip), reader).ok());
}

TEST(VideoReader, CoverPictureIsNotTheVideoStream) {
  GIFAPI_REQUIRE_FFMPEG();
  auto reader = Open(Clips::Get("video_cover.mp4"));
  ASSERT_TRUE(reader);
  // Starts as Video so that the check below fails if the call succeeds without writing its result.
  MajorType major = MajorType::Video;
  ASSERT_TRUE(reader->GetNativeMajorType(1, major).ok());
  EXPECT_EQ(major, MajorType::Other);
  EXPECT_FALSE(reader->SetOutputSubtype(1, VideoSubtype::RGB32).ok());
  // The file holds two streams, the video at 0 and the cover at 1, so index 2 is the first one out
  // of range.
  EXPECT_FALSE(reader->GetNativeMajorType(2, major).ok());
}

TEST(VideoReader, ReadsNeedASubtypeAndASelectedStream) {
  GIFAPI_REQUIRE_FFMPEG();
  auto reader = Open(Clips::Get("30.mp4"));
  ASSERT_TRUE(reader);
  SampleRead read;
  // No subtype has been agreed yet, so this read must fail although the clip is valid.
  EXPECT_FALSE(reader->ReadSample(read).ok());
  ASSERT_EQ(Negotiate(*reader), VideoSubtype::IYUV);
  ASSERT_TRUE(reader->SetStreamSelection(kAllStreams, false).ok());
  EXPECT_FALSE(reader->ReadSample(read).ok());
  // Selecting the stream again is enough: the subtype agreed earlier still holds. The time of 0
  // below shows that the refused reads didn't use up the first frame.
  ASSERT_TRUE(reader->SetStreamSelection(kFirstVideoStream, true).ok());
  ASSERT_TRUE(reader->ReadSample(read).ok());
  EXPECT_TRUE(read.hasSample);
  EXPECT_EQ(read.streamIndex, 0u);
  EXPECT_EQ(read.time, 0);
}

// Key frames every 10 frames (1/3 s): a position goes to the key frame at or
// before it, and reading goes on from there to the end.
TEST(VideoReader, SetCurrentPositionReadsOnFromTheKeyFrameBeforeIt) {
  GIFAPI_REQUIRE_FFMPEG();
  // Position 12'000'000 is 1.2 s, frame 36. The key frame before it is frame 30 at 1.0 s, which
  // leaves 60 - 30 = 30 frames. Position 19'999'999 falls just before the end and goes back to
  // frame 50 at 16'666'667, leaving 10.
  const struct {
    int64_t position, firstTime;
    size_t frames;
  } cases[] = {{10'000'000, 10'000'000, 30}, {12'000'000, 10'000'000, 30}, {0, 0, 60}, {19'999'999, 16'666'667, 10}};
  for (const auto& c : cases) {
    // A new reader for each case, so no position depends on where the previous case stopped
    // reading.
    auto reader = Open(Clips::Get("faststart.mp4"));
    ASSERT_TRUE(reader);
    ASSERT_NE(Negotiate(*reader), VideoSubtype::None);
    ASSERT_TRUE(reader->SetCurrentPosition(c.position).ok()) << c.position;
    const ReadResult r = ReadAll(*reader);
    ASSERT_FALSE(r.samples.empty()) << c.position;
    EXPECT_NEAR(r.samples.front().time, c.firstTime, 1) << c.position;
    EXPECT_EQ(r.samples.size(), c.frames) << c.position;
    EXPECT_TRUE(r.ended);
  }
}

TEST(VideoReader, TruncatedFileEndsEarlyAndCleanly) {
  GIFAPI_REQUIRE_FFMPEG();
  const auto full = Clips::Get("faststart.mp4");
  ASSERT_FALSE(full.empty());
  TempDir dir;
  const auto cut = dir / "cut.mp4";
  std::filesystem::copy_file(full, cut);
  // Keeps the first 70% of the bytes: the index at the front survives, while part of the frame
  // data is lost. The reader should therefore open the file and deliver some, but not all, of the
  // 60 frames.
  std::filesystem::resize_file(cut, std::filesystem::file_size(full) * 7 / 10);
  auto reader = Open(cut);
  ASSERT_TRUE(reader);
  ASSERT_NE(Negotiate(*reader), VideoSubtype::None);
  const ReadResult r = ReadAll(*reader);
  EXPECT_TRUE(r.ended);
  EXPECT_GT(r.samples.size(), 0u);
  EXPECT_LT(r.samples.size(), 60u);
}

// One frame of a solid-colour clip in each subtype, checked byte by byte.
TEST(VideoReader, PlaneLayoutsHoldTheFrameColours) {
  GIFAPI_REQUIRE_FFMPEG();
  constexpr int kW = 66, kH = 50;
  struct Case {
    const char* clip;
    VideoSubtype subtype;
  };
  for (const Case& c : {Case{"red420.avi", VideoSubtype::IYUV}, Case{"red420.avi", VideoSubtype::YV12},
                        Case{"red422.avi", VideoSubtype::YUY2}}) {
    SCOPED_TRACE(c.clip);
    auto reader = Open(Clips::Get(c.clip));
    ASSERT_TRUE(reader);
    // Asks for the subtype directly instead of through Negotiate, which would stop at IYUV for the
    // 4:2:0 clip and never reach YV12.
    ASSERT_TRUE(reader->SetOutputSubtype(kFirstVideoStream, c.subtype).ok());
    SampleRead read;
    ASSERT_TRUE(reader->ReadSample(read).ok());
    ASSERT_TRUE(read.hasSample);
    ASSERT_TRUE(read.bufferStatus.ok());
    const FrameBuffer& b = read.buffer;
    const int s = b.pitch;
    ASSERT_TRUE(b.hasPitch);
    if (c.subtype == VideoSubtype::YUY2) {
      ASSERT_GE(s, kW * 2);
      ASSERT_GE(b.length, static_cast<size_t>(s) * kH);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW / 2; ++x) {
          // YUY2 packs two pixels into 4 bytes as Y, U, Y, V, so the row has kW / 2 groups, and
          // both Y bytes hold the same value in a solid colour.
          const uint8_t* g = b.data + y * s + x * 4;
          ASSERT_EQ(g[0], 81);
          ASSERT_EQ(g[1], 90);
          ASSERT_EQ(g[2], 81);
          ASSERT_EQ(g[3], 240);
        }
      continue;
    }
    // With a pitch divisible by 4, half of it is a whole, even chroma pitch and the divisions
    // below lose nothing.
    ASSERT_EQ(s % 4, 0);
    ASSERT_GE(s, kW);
    // The offsets the library computes for the two layouts.
    const size_t first = static_cast<size_t>(s) * kH;
    // Both formulas give the same offset when the height is even. With a pitch of 68, the luma
    // plane takes 68 * 50 = 3400 bytes and a chroma plane 34 * 25 = 850, so the second chroma
    // plane starts at 4250 either way.
    const size_t second = c.subtype == VideoSubtype::IYUV ? first + (s / 2) * (kH / 2) : first + first / 4;
    ASSERT_EQ(b.length, first + 2 * static_cast<size_t>(s / 2) * (kH / 2));
    const uint8_t u = 90, v = 240;
    // The two layouts differ only in the order of the chroma planes: IYUV stores U first and YV12
    // stores V first. Red has clearly different U and V values, so swapped planes can't pass.
    const uint8_t firstValue = c.subtype == VideoSubtype::IYUV ? u : v;
    const uint8_t secondValue = c.subtype == VideoSubtype::IYUV ? v : u;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(b.data[y * s + x], 81) << x << "," << y;
    for (int y = 0; y < kH / 2; ++y)
      for (int x = 0; x < kW / 2; ++x) {
        ASSERT_EQ(b.data[first + y * (s / 2) + x], firstValue);
        ASSERT_EQ(b.data[second + y * (s / 2) + x], secondValue);
      }
  }
}

TEST(VideoReader, Rgb32FramesAreOpaqueInTheStreamsColours) {
  GIFAPI_REQUIRE_FFMPEG();
  auto reader = Open(Clips::Get("yuvj.mp4"));
  ASSERT_TRUE(reader);
  ASSERT_EQ(Negotiate(*reader), VideoSubtype::RGB32);
  SampleRead read;
  ASSERT_TRUE(reader->ReadSample(read).ok());
  ASSERT_TRUE(read.hasSample);
  const FrameBuffer& b = read.buffer;
  ASSERT_GE(b.pitch, 64 * 4);
  ASSERT_GE(b.length, static_cast<size_t>(b.pitch) * 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // Bytes are in the order blue, green, red, alpha, and rows are stepped by the pitch, which
      // may be larger than 64 * 4.
      const uint8_t* p = b.data + y * b.pitch + x * 4;
      // 0x3060C0 through full-range JPEG: within a few steps of each byte.
      ASSERT_NEAR(p[0], 0xC0, 4);
      ASSERT_NEAR(p[1], 0x60, 4);
      ASSERT_NEAR(p[2], 0x30, 4);
      // Alpha is checked exactly, since no colour conversion or JPEG loss should touch it.
      ASSERT_EQ(p[3], 255);
    }
}

// Two streams of different size and pixel format one after the other: the
// change is reported once, the subtype is agreed again, and every frame
// keeps the first frame size.
TEST(VideoReader, FormatChangeIsReportedAndFramesKeepTheirSize) {
  GIFAPI_REQUIRE_FFMPEG();
  const auto a = Clips::Get("part_a.ts");
  const auto b = Clips::Get("part_b.ts");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  TempDir dir;
  const auto joined = dir / "joined.ts";
  {
    // The inner scope closes the output and flushes it before the reader opens the joined file.
    // MPEG transport streams can be joined by appending their bytes.
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  auto reader = Open(joined);
  ASSERT_TRUE(reader);
  ASSERT_EQ(Negotiate(*reader), VideoSubtype::IYUV);
  const ReadResult r = ReadAll(*reader);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.typeChanges, 1);
  // One frame at the seam goes missing in the decoder, as with any player.
  ASSERT_GE(r.samples.size(), 28u);
  const size_t yuvLength = r.samples.front().bytes.size();
  // The first part is IYUV: a luma plane of pitch * 48 bytes plus two chroma planes of a quarter
  // of that each, which makes 3/2 in all.
  EXPECT_EQ(yuvLength, static_cast<size_t>(r.samples.front().pitch) * 48 * 3 / 2);
  // After the change the frames come as RGB32, at 4 bytes a pixel with no chroma planes. The width
  // is still 64 and the height 48, although the second part was encoded at 80 x 64.
  EXPECT_GE(r.samples.back().pitch, 64 * 4);
  EXPECT_EQ(r.samples.back().bytes.size(), static_cast<size_t>(r.samples.back().pitch) * 48);
  uint32_t w = 0, h = 0, num = 0, den = 0;
  ASSERT_TRUE(reader->GetCurrentFormat(w, h, num, den).ok());
  EXPECT_EQ(w, 64u);
  EXPECT_EQ(h, 48u);
}

// A hostile timestamp whose end lies beyond the 100-ns range: the frame
// keeps its own duration instead of one computed from an overflowed end. The
// first frame lasts until the second is shown.
TEST(VideoReader, FrameEndingBeyondTheTimeRangeKeepsItsOwnDuration) {
  GIFAPI_REQUIRE_FFMPEG();
  auto reader = Open(Clips::Get("far.mkv"));
  ASSERT_TRUE(reader);
  ASSERT_NE(Negotiate(*reader), VideoSubtype::None);
  const ReadResult r = ReadAll(*reader);
  EXPECT_TRUE(r.ended);
  ASSERT_EQ(r.samples.size(), 2u);
  // The second frame starts at 9'223'372'036'850'000'000, only 4'775'807 below the largest 64-bit
  // value. Adding its one second of 10'000'000 units would overflow, so its duration can't be
  // derived from an end time.
  EXPECT_EQ(r.samples[0].duration, int64_t{922337203685} * 10'000'000);
  EXPECT_EQ(r.samples[1].time, int64_t{922337203685} * 10'000'000);
  EXPECT_EQ(r.samples[1].duration, 10'000'000);
}

}  // namespace
}  // namespace gifapi::platform
