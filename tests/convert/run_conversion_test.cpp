// Which converter a conversion gets, and what happens to the previous one.
#include "convert/run_conversion.h"

#include <gtest/gtest.h>

#include "common/png_writer.h"
#include "common/test_paths.h"
#include "convert/stills_to_gif.h"
#include "convert/test_host.h"
#include "convert/video_to_gif.h"

namespace gifapi {
namespace {

// The search does not stop at a folder separator: "frames.old/shot" has no dot in its file name,
// yet yields ".old/shot". Letter case is kept, and a path without a dot gives an empty extension.
TEST(ExtensionOf, TakesTheLastDotOfTheWholePath) {
  const struct {
    std::u16string path, extension;
  } cases[] = {
      {u"a.png", u".png"}, {u"dir/a.tiff", u".tiff"}, {u"frames.old/shot", u".old/shot"},
      {u"shot", u""},      {u"x.png.bak", u".bak"},   {u"photo.PNG", u".PNG"},
      {u"", u""},          {u".bmp", u".bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionOf(c.path), c.extension);
}

// A converter that records how it ends.
struct Probe {
  bool destroyed = false;
  // Whether the host's handle was already null while the destructor ran, which tells releasing the
  // old converter first from assigning a new one over it.
  bool handleEmptyWhenDestroyed = false;
};

class ProbeConverter final : public GifConverterBase {
 public:
  ProbeConverter(Probe& probe, test::TestHost& host) : probe_(probe), host_(host) {}
  // `unique_ptr` stores its new pointer before it deletes the old object. After a reset the
  // destructor therefore sees null here, while after a direct assignment of another converter it
  // would see that one.
  ~ProbeConverter() override {
    probe_.destroyed = true;
    probe_.handleEmptyWhenDestroyed = host_.converter == nullptr;
  }
  Status Convert(const std::u16string&, const ConversionSettings&, ProgressSink&, ThreadPool*) override {
    return Status(ErrorCode::kInternal, "probe");
  }

 private:
  Probe& probe_;
  test::TestHost& host_;
};

enum class Kind { None, Stills, Video };

// Tells the converters apart by their dynamic type. An empty handle and a converter of another
// type, such as the probe, both count as `None`.
Kind KindOf(const test::TestHost& h) {
  if (!h.converter) return Kind::None;
  if (dynamic_cast<StillsToGif*>(h.converter.get())) return Kind::Stills;
  if (dynamic_cast<VideoToGif*>(h.converter.get())) return Kind::Video;
  return Kind::None;
}

// The host's input list is left empty here. The call fails, but the probe must survive it, unlike
// in the next test, where even a list holding one empty path releases the old converter.
TEST(RunConversion, EmptyListKeepsThePreviousConverter) {
  test::TestHost h;
  Probe probe;
  h.converter = std::make_unique<ProbeConverter>(probe, h);
  EXPECT_EQ(h.Select(u"/nonexistent/out.gif"), 0);
  EXPECT_FALSE(probe.destroyed);
  EXPECT_NE(h.converter, nullptr);
}

TEST(RunConversion, ExtensionOfTheFirstInputDecides) {
  const struct {
    std::vector<std::u16string> inputs;
    Kind kind;
  } cases[] = {
      {{u"/nonexistent/a.png", u"/nonexistent/b.jpg", u"/nonexistent/c.mp4"}, Kind::Stills},
      {{u"/nonexistent/a.jpg"}, Kind::Stills},
      {{u"/nonexistent/a.tiff"}, Kind::Stills},
      {{u"/nonexistent/a.bmp"}, Kind::Stills},
      {{u"/nonexistent/clip.mp4", u"/nonexistent/x.png"}, Kind::Video},
      {{u"/nonexistent/clip.wmv"}, Kind::Video},
      {{u"/nonexistent/photo.PNG"}, Kind::None},
      {{u"/nonexistent/movie.MP4"}, Kind::None},
      {{u"/nonexistent/a.jpeg"}, Kind::None},
      {{u"/nonexistent/a.tif"}, Kind::None},
      {{u"/nonexistent/a.png.bak"}, Kind::None},
      {{u"/nonexistent/frames.old/shot"}, Kind::None},
      {{u"/nonexistent/shot"}, Kind::None},
      {{u""}, Kind::None},
  };
  for (const auto& c : cases) {
    test::TestHost h;
    Probe probe;
    h.converter = std::make_unique<ProbeConverter>(probe, h);
    h.inputs = c.inputs;
    // None of the inputs exists, so no conversion can succeed.
    EXPECT_EQ(h.Select(u"/nonexistent/out.gif"), 0) << std::string(c.inputs[0].begin(), c.inputs[0].end());
    // The old converter went first, before anything else was made.
    EXPECT_TRUE(probe.destroyed);
    EXPECT_TRUE(probe.handleEmptyWhenDestroyed);
    EXPECT_EQ(KindOf(h), c.kind);
    if (c.kind == Kind::Stills) {
      // The list is handed over whole and in order, so the first row's converter also holds the
      // .mp4 path that played no part in the choice.
      EXPECT_EQ(static_cast<StillsToGif&>(*h.converter).inputs, c.inputs);
    }
  }
}

// The input doesn't exist, so the conversion fails, yet its converter must stay in the host with
// its output path still readable.
TEST(RunConversion, ConverterStaysAfterItsConversion) {
  test::TestHost h;
  h.inputs = {u"/nonexistent/a.png"};
  (void)h.Select(u"/nonexistent/out.gif");
  const GifConverterBase* first = h.converter.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<const StillsToGif*>(first)->outputPath, u"/nonexistent/out.gif");
  (void)h.Select(u"/nonexistent/out2.gif");
  // Only checked for being there: the first converter is released when the second is made, and a
  // new object may get the same address, so comparing with `first` would prove nothing.
  EXPECT_NE(h.converter, nullptr);
}

// Each failure says why, and an unreadable input is named.
TEST(RunConversion, FailureSaysWhy) {
  const test::TempDir dir;
  ASSERT_TRUE(test::WritePng(dir / "a.png", 8, 6, std::vector<uint8_t>(8 * 6 * 4, 200), false));
  const std::u16string png = test::U16(dir / "a.png");
  const std::u16string out = test::U16(dir / "out.gif");
  // `inMessage` must occur somewhere in the status message. An empty one is found in any text, so
  // those rows check the code alone. With two missing stills, the first is the one named.
  const struct {
    const char* name;
    std::vector<std::u16string> inputs;
    std::u16string output;
    int32_t width;
    bool cancel;
    ErrorCode code;
    const char* inMessage;
  } cases[] = {
      {"missing still", {test::U16(dir / "gone.png")}, out, 540, false, ErrorCode::kInputUnreadable, "gone.png"},
      {"missing stills",
       {test::U16(dir / "x.png"), test::U16(dir / "y.jpg")},
       out,
       540,
       false,
       ErrorCode::kInputUnreadable,
       "x.png"},
      {"missing video", {test::U16(dir / "gone.mp4")}, out, 540, false, ErrorCode::kInputUnreadable, "gone.mp4"},
      {"unknown kind", {test::U16(dir / "a.txt")}, out, 540, false, ErrorCode::kUnsupported, ""},
      {"too wide", {png}, out, 70000, false, ErrorCode::kTooLarge, ""},
      {"stopped", {png}, out, 540, true, ErrorCode::kStopped, ""},
      {"no such folder", {png}, test::U16(dir / "none" / "out.gif"), 540, false, ErrorCode::kCannotWrite, "out.gif"},
      {"written", {png}, out, 540, false, ErrorCode::kOk, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each row, so that neither a converter nor a status from the row before can
    // satisfy the checks.
    test::TestHost h;
    h.inputs = c.inputs;
    h.width = c.width;
    // Set before the conversion starts, so the "stopped" row, which otherwise equals the "written"
    // one, must end with `kStopped` instead of a GIF.
    h.cancel = c.cancel;
    (void)h.Select(c.output);
    EXPECT_EQ(h.lastStatus.code(), c.code);
    EXPECT_NE(h.lastStatus.message().find(c.inMessage), std::string::npos) << h.lastStatus.message();
  }
}

}  // namespace
}  // namespace gifapi
