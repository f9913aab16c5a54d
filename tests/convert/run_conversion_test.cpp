// Which converter a conversion gets, and what happens to the previous one.
#include "convert/run_conversion.h"

#include <gtest/gtest.h>

#include "convert/stills_to_gif.h"
#include "convert/test_host.h"
#include "convert/video_to_gif.h"

namespace gifapi {
namespace {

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
  bool handleEmptyWhenDestroyed = false;
};

class ProbeConverter final : public GifConverterBase {
 public:
  ProbeConverter(Probe& probe, test::TestHost& host) : probe_(probe), host_(host) {}
  ~ProbeConverter() override {
    probe_.destroyed = true;
    probe_.handleEmptyWhenDestroyed = host_.converter == nullptr;
  }
  int32_t Convert(const std::u16string&, const ConversionSettings&, ProgressSink&) override { return 42; }

 private:
  Probe& probe_;
  test::TestHost& host_;
};

enum class Kind { None, Stills, Video };

Kind KindOf(const test::TestHost& h) {
  if (!h.converter) return Kind::None;
  if (dynamic_cast<StillsToGif*>(h.converter.get())) return Kind::Stills;
  if (dynamic_cast<VideoToGif*>(h.converter.get())) return Kind::Video;
  return Kind::None;
}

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
      EXPECT_EQ(static_cast<StillsToGif&>(*h.converter).inputs, c.inputs);
    }
  }
}

TEST(RunConversion, ConverterStaysAfterItsConversion) {
  test::TestHost h;
  h.inputs = {u"/nonexistent/a.png"};
  (void)h.Select(u"/nonexistent/out.gif");
  const GifConverterBase* first = h.converter.get();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(static_cast<const StillsToGif*>(first)->outputPath, u"/nonexistent/out.gif");
  (void)h.Select(u"/nonexistent/out2.gif");
  EXPECT_NE(h.converter, nullptr);
}

}  // namespace
}  // namespace gifapi
