// WebP files read as video: animations made by ffmpeg's libwebp encoder
// (lossy, lossless, with alpha) and containers put together here from its
// still pictures, for the drawing rules and the damaged cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/test_paths.h"
#include "common/time_units.h"
#include "common/video_fixtures.h"
#include "platform/video_reader.h"

namespace gifapi::platform {
namespace {

using test::MakeClip;
using test::TempDir;
using test::U16;
using Bytes = std::vector<uint8_t>;

constexpr int64_t kMs = kTicksPerSecond / 1000;

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body;
// inside a helper it would leave only the helper and the test would run on.
#define GIFAPI_REQUIRE_WEBP_ENCODERS()                                                 \
  do {                                                                                 \
    GIFAPI_REQUIRE_FFMPEG();                                                           \
    if (!test::FfmpegHasEncoder("libwebp_anim") || !test::FfmpegHasEncoder("libwebp")) \
      GTEST_SKIP() << "ffmpeg has no libwebp encoder";                                 \
  } while (0)

struct Frame {
  int64_t time;
  int64_t duration;
  std::vector<uint32_t> pixels;  // B, G, R, X in memory order
};

// When opening fails, only `opened` has meaning: the sizes and duration stay zero and `frames`
// stays empty.
struct Read {
  Status opened;
  uint32_t width = 0, height = 0;
  int64_t duration = 0;
  std::vector<Frame> frames;
};

// Opens the file, selects RGB32 after checking that IYUV is refused, and collects frames until the
// end of the stream. The checks are EXPECT and not ASSERT because ASSERT cannot be used in a
// function that returns a value; callers look at `opened` before they use the rest.
Read ReadWebp(const std::filesystem::path& path) {
  Read r;
  std::unique_ptr<VideoReader> reader;
  r.opened = CreateVideoReader(U16(path), reader);
  if (!r.opened.ok()) return r;
  EXPECT_FALSE(reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::IYUV).ok());
  EXPECT_TRUE(reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::RGB32).ok());
  uint32_t num = 0, den = 0;
  EXPECT_TRUE(reader->GetCurrentFormat(r.width, r.height, num, den).ok());
  EXPECT_TRUE(reader->GetDuration(r.duration).ok());
  for (;;) {
    SampleRead read;
    EXPECT_TRUE(reader->ReadSample(read).ok());
    if (read.flags & kFlagEndOfStream) break;
    EXPECT_TRUE(read.hasSample && read.bufferStatus.ok() && read.durationStatus.ok());
    // Without this exit, a reader that keeps failing and never reports the end would hold the test
    // in the loop.
    if (!read.hasSample || !read.bufferStatus.ok()) break;
    EXPECT_EQ(read.buffer.length, size_t{r.width} * r.height * 4);
    // The pixels are copied because `read` goes out of scope with each pass. The expected length
    // of width * height * 4 means rows follow each other without padding.
    std::vector<uint32_t> pixels(size_t{r.width} * r.height);
    std::memcpy(pixels.data(), read.buffer.data, pixels.size() * 4);
    r.frames.push_back({read.time, read.duration, std::move(pixels)});
  }
  return r;
}

// A file that cannot be opened gives an empty result, which the callers catch by checking the
// size.
Bytes Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the file is complete when the
// caller opens it.
void Save(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Opaque B, G, R as the reader delivers a pixel.
uint32_t Bgr(uint32_t b, uint32_t g, uint32_t r) { return b | g << 8 | r << 16 | 0xFF000000u; }

// --- Animations from ffmpeg -------------------------------------------------

// Five frames at 10 a second, then ten at 25, each adding one red column to
// the last, so the encoder codes most of them as small rectangles blended
// over the frame before. `alpha` makes a left band transparent.
std::string Filmstrip(bool alpha) {
  // N restarts at 0 in the second source, so frame 5 is back to a single red column. Its blue and
  // its green slope also differ, which makes the picture change as a whole at the seam.
  const std::string a = alpha ? ":a='if(lt(X,3),0,255)'" : ":a=255";
  return "nullsrc=s=16x12:r=10:d=0.5,format=rgba,geq=r='if(lte(X,N),255,40)':g='Y*16':b=90" + a +
         "[a];nullsrc=s=16x12:r=25:d=0.4,format=rgba,geq=r='if(lte(X,N),255,40)':g='Y*8':b=200" + a +
         "[b];[a][b]concat=n=2:v=1";
}

TEST(WebpReader, AnimationKeepsEachDelayAndComposesEveryFrame) {
  GIFAPI_REQUIRE_WEBP_ENCODERS();
  TempDir dir;
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "with alpha" : "opaque");
    const std::string graph = Filmstrip(alpha);
    // Passthrough keeps the two frame rates as they are; a constant output rate would repeat or
    // drop frames. The raw file is made from the same graph in the same way, so frame i of one is
    // frame i of the other.
    ASSERT_TRUE(MakeClip(dir / "strip.webp", {"-filter_complex", graph, "-fps_mode", "passthrough", "-c:v",
                                              "libwebp_anim", "-lossless", "1", "-loop", "0"}));
    ASSERT_TRUE(MakeClip(dir / "strip.bgra",
                         {"-filter_complex", graph, "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra"}));
    const Read r = ReadWebp(dir / "strip.webp");
    ASSERT_TRUE(r.opened.ok()) << r.opened.message();
    EXPECT_EQ(r.width, 16u);
    EXPECT_EQ(r.height, 12u);
    ASSERT_EQ(r.frames.size(), 15u);
    // The encoder gives the last frame a length of its own choosing.
    EXPECT_EQ(r.duration, r.frames.back().time + r.frames.back().duration);
    const Bytes source = Load(dir / "strip.bgra");
    ASSERT_EQ(source.size(), 15u * 16 * 12 * 4);
    for (size_t i = 0; i < r.frames.size(); ++i) {
      // The sixth frame starts at 500 ms and later ones follow every 40 ms, so frame 7 is due at
      // 500 + 2 * 40 = 580 ms.
      EXPECT_EQ(r.frames[i].time, i < 5 ? int64_t(i) * 100 * kMs : (500 + int64_t(i - 5) * 40) * kMs) << i;
      if (i + 1 < r.frames.size()) {
        EXPECT_EQ(r.frames[i].duration, (i < 5 ? 100 : 40) * kMs) << i;
      }
      // Lossless: every composed frame is the source frame, shown over black.
      for (size_t p = 0; p < r.frames[i].pixels.size(); ++p) {
        // A frame has 16 * 12 = 192 pixels of 4 bytes, so frame 1 begins at byte 768 of the raw
        // file.
        const uint8_t* s = &source[(i * r.frames[i].pixels.size() + p) * 4];
        // The graph writes only alpha 0 or 255, so no partly transparent value has to be worked
        // out here.
        const uint32_t expected = s[3] == 0 ? Bgr(0, 0, 0) : Bgr(s[0], s[1], s[2]);
        ASSERT_EQ(r.frames[i].pixels[p], expected) << "frame " << i << " pixel " << p;
      }
    }
  }
}

TEST(WebpReader, LossyAnimationWithAlphaAndStills) {
  GIFAPI_REQUIRE_WEBP_ENCODERS();
  TempDir dir;
  // Green, transparent left of x = 4, 8, 12 in three frames of 200 ms.
  const std::string green =
      "color=c=0x20C040:s=16x16:r=5:d=0.6,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':"
      "cr='cr(X,Y)':a='if(lt(X,4+4*N),0,255)'";
  ASSERT_TRUE(MakeClip(dir / "lossy.webp", {"-f", "lavfi", "-i", green, "-c:v", "libwebp_anim", "-loop", "0"}));
  ASSERT_TRUE(MakeClip(dir / "still.webp", {"-f", "lavfi", "-i", green, "-frames:v", "1", "-c:v", "libwebp"}));
  ASSERT_TRUE(MakeClip(dir / "lossless.webp", {"-f", "lavfi", "-i", "color=c=0x3366CC:s=6x4,format=bgra", "-frames:v",
                                               "1", "-c:v", "libwebp", "-lossless", "1"}));
  for (const bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "animation");
    const Read r = ReadWebp(dir / (still ? "still.webp" : "lossy.webp"));
    ASSERT_TRUE(r.opened.ok()) << r.opened.message();
    ASSERT_EQ(r.frames.size(), still ? 1u : 3u);
    // A still picture has no duration of its own: it lasts 100 ms.
    if (still) {
      EXPECT_EQ(r.frames[0].duration, 100 * kMs);
    }
    // The last frame is left out because its length is the encoder's choice. For the still picture
    // the loop does not run at all.
    for (size_t i = 0; i + 1 < r.frames.size(); ++i) EXPECT_EQ(r.frames[i].duration, 200 * kMs) << i;
    for (size_t i = 0; i < r.frames.size(); ++i) {
      // The transparent band is 4, 8 and 12 columns wide in frames 0, 1 and 2. The still is frame
      // 0, so its band is 4 wide.
      const uint32_t edge = 4 + 4 * static_cast<uint32_t>(i);
      for (uint32_t p = 0; p < 16 * 16; ++p) {
        const uint32_t shown = r.frames[i].pixels[p];
        // Transparent pixels must be exactly black, whatever colour lies beneath them. The visible
        // ones went through lossy coding and may be up to 12 levels off in each channel.
        if (p % 16 < edge) {
          ASSERT_EQ(shown, Bgr(0, 0, 0)) << i << " " << p;
          continue;
        }
        ASSERT_NEAR(int(shown & 0xFF), 0x40, 12) << i << " " << p;
        ASSERT_NEAR(int(shown >> 8 & 0xFF), 0xC0, 12) << i << " " << p;
        ASSERT_NEAR(int(shown >> 16 & 0xFF), 0x20, 12) << i << " " << p;
      }
    }
  }
  const Read r = ReadWebp(dir / "lossless.webp");
  ASSERT_TRUE(r.opened.ok()) << r.opened.message();
  ASSERT_EQ(r.frames.size(), 1u);
  // The picture has 6 * 4 = 24 pixels, and the colour 0x3366CC is red first, so its last byte is
  // the blue passed first to Bgr.
  EXPECT_EQ(r.frames[0].pixels, std::vector<uint32_t>(24, Bgr(0xCC, 0x66, 0x33)));
}

// --- Containers put together here -------------------------------------------

void Put(Bytes& out, uint32_t value, int bytes) {
  // Low byte first, as RIFF stores numbers: the value 7 in 3 bytes becomes 07 00 00. Bits beyond
  // `bytes` bytes are dropped.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The size field counts the payload without the padding byte that brings an odd payload to an even
// length. A payload of 3 bytes is stored with size 3 and takes 8 + 3 + 1 = 12 bytes.
Bytes Chunk(const char* tag, const Bytes& payload) {
  Bytes out(tag, tag + 4);
  Put(out, static_cast<uint32_t>(payload.size()), 4);
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() % 2) out.push_back(0);
  return out;
}

// The RIFF size covers the WEBP tag and the body but not the first 8 bytes, hence the 4 added.
Bytes Riff(const Bytes& body) {
  Bytes out = {'R', 'I', 'F', 'F'};
  Put(out, static_cast<uint32_t>(body.size() + 4), 4);
  out.insert(out.end(), {'W', 'E', 'B', 'P'});
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Sizes are stored less one, so 8 x 8 is written as 7 and 7, and neither side may be 0.
Bytes Vp8x(uint32_t width, uint32_t height) {
  Bytes p = {0x12, 0, 0, 0};  // alpha, animation
  Put(p, width - 1, 3);
  Put(p, height - 1, 3);
  return Chunk("VP8X", p);
}

// The background colour is opaque white and the loop count 0. The drawing test still expects black
// where the canvas is transparent, so a reader that painted this background would fail it.
Bytes Anim() { return Chunk("ANIM", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0}); }

// `x` and `y` must be even, since Anmf stores half of each and an odd value would be rounded down.
struct Placed {
  uint32_t x, y, width, height, durationMs;
  bool blend, dispose;
};

// Writes the 16-byte frame header and then the picture's own chunks. Bit 1 of the flags means do
// not blend and bit 0 means dispose, so {2, 2, 4, 4, 60, true, true} is stored as 1, 1, 3, 3, 60
// and flags 1.
Bytes Anmf(const Placed& f, const Bytes& picture) {
  Bytes p;
  Put(p, f.x / 2, 3);
  Put(p, f.y / 2, 3);
  Put(p, f.width - 1, 3);
  Put(p, f.height - 1, 3);
  Put(p, f.durationMs, 3);
  p.push_back(static_cast<uint8_t>((f.blend ? 0 : 2) | (f.dispose ? 1 : 0)));
  p.insert(p.end(), picture.begin(), picture.end());
  return Chunk("ANMF", p);
}

// The VP8L chunk of a still lossless picture ffmpeg makes of one colour
// (0xRRGGBBAA).
Bytes LosslessPicture(const TempDir& dir, const std::string& colour, int width, int height) {
  const auto path = dir / ("pic" + colour + std::to_string(width) + "x" + std::to_string(height) + ".webp");
  const std::string source =
      "color=c=" + colour + ":s=" + std::to_string(width) + "x" + std::to_string(height) + ",format=rgba";
  if (!MakeClip(path, {"-f", "lavfi", "-i", source, "-frames:v", "1", "-c:v", "libwebp", "-lossless", "1"})) return {};
  const Bytes file = Load(path);
  // The 20 bytes are the 12-byte file header and one 8-byte chunk header. An empty result stands
  // for any failure, so callers must check for it before building a container.
  if (file.size() < 20 || std::memcmp(&file[12], "VP8L", 4) != 0) return {};
  return Bytes(file.begin() + 12, file.end());
}

// Four frames on an 8 x 8 canvas, each depending on what the one before left behind: red
// everywhere, half-transparent blue blended over columns and rows 2 to 5 and then disposed, a
// clear 2 x 2 picture blended at 4, and the same blue drawn unblended in the top left corner.
TEST(WebpReader, DrawsBlendsAndDisposesByTheFormatsRules) {
  GIFAPI_REQUIRE_WEBP_ENCODERS();
  TempDir dir;
  const Bytes red = LosslessPicture(dir, "0xFF0000FF", 8, 8);
  const Bytes halfBlue = LosslessPicture(dir, "0x0000FF80", 4, 4);
  const Bytes clear = LosslessPicture(dir, "0x00FF0000", 2, 2);
  ASSERT_FALSE(red.empty() || halfBlue.empty() || clear.empty());
  const Bytes file = Riff(Vp8x(8, 8) + Anim() + Anmf({0, 0, 8, 8, 50, false, false}, red) +
                          Anmf({2, 2, 4, 4, 60, true, true}, halfBlue) + Anmf({4, 4, 2, 2, 70, true, false}, clear) +
                          Anmf({0, 0, 4, 4, 0, false, false}, halfBlue));
  Save(dir / "drawn.webp", file);
  const Read r = ReadWebp(dir / "drawn.webp");
  ASSERT_TRUE(r.opened.ok()) << r.opened.message();
  ASSERT_EQ(r.frames.size(), 4u);
  // A frame without a duration lasts 100 ms.
  const int64_t durations[] = {50, 60, 70, 100};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.frames[i].duration, durations[i] * kMs) << i;
  const auto at = [&](size_t frame, int x, int y) { return r.frames[frame].pixels[size_t(y) * 8 + x]; };
  const uint32_t opaqueRed = Bgr(0, 0, 255);
  // Half-transparent blue over red: alpha 128 of blue, 127 of red remain.
  const uint32_t blueOverRed = Bgr(128, 0, 127);
  const uint32_t black = Bgr(0, 0, 0);
  EXPECT_EQ(r.frames[0].pixels, std::vector<uint32_t>(64, opaqueRed));
  // The points (1, 1) and (6, 6) lie just outside the blue rectangle, and (2, 2) and (5, 5) are
  // its opposite corners, so a position or size wrong by one pixel shows up.
  EXPECT_EQ(at(1, 1, 1), opaqueRed);
  EXPECT_EQ(at(1, 2, 2), blueOverRed);
  EXPECT_EQ(at(1, 5, 5), blueOverRed);
  EXPECT_EQ(at(1, 6, 6), opaqueRed);
  // The second frame was disposed: its rectangle is transparent, and the
  // third, fully transparent, changes nothing when blended.
  EXPECT_EQ(at(2, 2, 2), black);
  EXPECT_EQ(at(2, 4, 4), black);
  EXPECT_EQ(at(2, 6, 6), opaqueRed);
  // Drawn without blending, the half-transparent blue replaces what was
  // there and shows over black.
  EXPECT_EQ(at(3, 0, 0), Bgr(128, 0, 0));
  EXPECT_EQ(at(3, 3, 3), Bgr(128, 0, 0));
  // This point is outside the fourth frame, which covers 0 to 3, and still shows the area cleared
  // when the second frame was disposed.
  EXPECT_EQ(at(3, 4, 4), black);
  EXPECT_EQ(at(3, 6, 6), opaqueRed);
}

// Where the bytes run out, the complete frames before that point are kept, and the file is refused
// only if there are none. A frame that is present but contradicts the canvas is different: it
// makes the whole file unreadable even after a good frame.
TEST(WebpReader, DamagedAndHostileContainers) {
  GIFAPI_REQUIRE_WEBP_ENCODERS();
  TempDir dir;
  const Bytes pixel = LosslessPicture(dir, "0x10C020FF", 2, 2);
  ASSERT_FALSE(pixel.empty());
  const Bytes frame = Anmf({0, 0, 2, 2, 30, true, false}, pixel);
  const Bytes head = Vp8x(4, 4) + Anim();
  // A chunk claiming more bytes than the file holds.
  Bytes overlong = Chunk("ANMF", Bytes(20, 0));
  // Byte 4 is the low byte of the size field, right after the tag. The chunk now claims 240 bytes
  // while only 20 follow.
  overlong[4] = 0xF0;
  // A lossy key frame header of 0 x 0.
  const Bytes emptyVp8 = Chunk("VP8 ", {0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0, 0, 0, 0, 0, 0});
  // The array is not const because its third row is shortened after it is built. That row is found
  // by index, so a row added before it means changing the index too.
  struct Case {
    const char* name;
    Bytes file;
    ErrorCode code;  // kOk: opens
    size_t frames;
  } cases[] = {
      {"two frames", Riff(head + frame + frame), ErrorCode::kOk, 2},
      {"odd chunk between frames", Riff(head + frame + Chunk("XYZW", {1, 2, 3}) + frame), ErrorCode::kOk, 2},
      {"truncated after a frame", Riff(head + frame + frame + frame), ErrorCode::kOk, 2},
      {"chunk past the end", Riff(head + frame + overlong), ErrorCode::kOk, 1},
      {"riff shorter than the file",
       [&] {
         // The header counts one frame, but the bytes of a second follow it. Only the frame inside
         // the declared size may be delivered.
         const Bytes whole = Riff(head + frame + frame);
         Bytes f = Riff(head + frame);
         f.insert(f.end(), whole.begin() + static_cast<ptrdiff_t>(f.size()), whole.end());
         return f;
       }(),
       ErrorCode::kOk, 1},
      {"first frame past the end", Riff(head + overlong), ErrorCode::kInputUnreadable, 0},
      {"no frame", Riff(head), ErrorCode::kInputUnreadable, 0},
      {"frame outside the canvas", Riff(head + frame + Anmf({4, 2, 2, 2, 30, true, false}, pixel)),
       ErrorCode::kInputUnreadable, 0},
      {"frame of another size than its picture", Riff(head + Anmf({0, 0, 3, 2, 30, true, false}, pixel)),
       ErrorCode::kInputUnreadable, 0},
      {"frame without a picture", Riff(head + Anmf({0, 0, 2, 2, 30, true, false}, Chunk("ALPH", {0}))),
       ErrorCode::kInputUnreadable, 0},
      {"picture of damaged bytes",
       Riff(head + Anmf({0, 0, 2, 2, 30, true, false},
                        [&] {
                          Bytes p = pixel;
                          // The first 13 bytes are the chunk header, the VP8L signature and the
                          // packed picture size. Leaving them intact makes the size match the
                          // frame, so the coded data itself has to be what fails.
                          for (size_t i = 13; i < p.size(); ++i) p[i] = 0xFF;
                          return p;
                        }())),
       ErrorCode::kInputUnreadable, 0},
      {"zero-size canvas", Riff(emptyVp8), ErrorCode::kInputUnreadable, 0},
      {"canvas above the size limit", Riff(Vp8x(1 << 15, 1 << 14) + Anim() + frame), ErrorCode::kTooLarge, 0},
      {"not WebP", Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, ErrorCode::kInputUnreadable, 0},
  };
  // The truncated file ends inside its third frame.
  cases[2].file.resize(cases[2].file.size() - 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "hostile.webp";
    Save(path, c.file);
    const Read r = ReadWebp(path);
    EXPECT_EQ(r.opened.code(), c.code) << r.opened.message();
    if (!r.opened.ok()) {
      // A refusal must name the file in its message.
      EXPECT_NE(r.opened.message().find(path.string()), std::string::npos) << r.opened.message();
      continue;
    }
    EXPECT_EQ(r.frames.size(), c.frames);
    EXPECT_EQ(r.duration, int64_t(c.frames) * 30 * kMs);
  }
}

// Many tiny frames: read through without holding them; the first frame is
// decoded when the file is opened, every header checked.
TEST(WebpReader, ManyTinyFrames) {
  GIFAPI_REQUIRE_WEBP_ENCODERS();
  TempDir dir;
  const Bytes pixel = LosslessPicture(dir, "0x10C020FF", 2, 2);
  ASSERT_FALSE(pixel.empty());
  // At 1 ms a frame, 200000 frames last 200 seconds, which is the rate of 1000 / 1 expected below.
  const Bytes frame = Anmf({0, 0, 2, 2, 1, false, false}, pixel);
  constexpr size_t kFrames = 200000;
  Bytes body = Vp8x(2, 2) + Anim();
  body.reserve(body.size() + kFrames * frame.size());
  for (size_t i = 0; i < kFrames; ++i) body.insert(body.end(), frame.begin(), frame.end());
  Save(dir / "many.webp", Riff(body));
  // The reader is used directly because ReadWebp would keep a copy of the pixels of all the
  // frames.
  std::unique_ptr<VideoReader> reader;
  ASSERT_TRUE(CreateVideoReader(U16(dir / "many.webp"), reader).ok());
  int64_t duration = 0;
  uint32_t w = 0, h = 0, num = 0, den = 0;
  ASSERT_TRUE(reader->GetDuration(duration).ok());
  ASSERT_TRUE(reader->GetCurrentFormat(w, h, num, den).ok());
  EXPECT_EQ(duration, int64_t{kFrames} * kMs);
  EXPECT_EQ(num, 1000u);
  EXPECT_EQ(den, 1u);
}

}  // namespace
}  // namespace gifapi::platform
