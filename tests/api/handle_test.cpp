// The exports' handle rules, driven in-process through the public header.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "api/converter_handle.h"
#include "api/platform_lifetime.h"
#include "gifapi.h"
#include "gifapi_ext.h"

namespace {

// Checks the handle's state rules by calling the exports and then looking at the fields behind the
// handle, which the internal header makes visible. The first tests cover defaults, setters, option
// ranges, input paths and null arguments. The last ones call ReportProgress directly, with a
// callback that logs into a global, to pin how callback and cancel flag decide whether work goes
// on. No test here completes a conversion, so no image or video files are needed.
struct Getters {
  int32_t step, totalStep, progress, total;
};

// Four separate calls, so the values belong together only while no other thread is reporting
// progress.
Getters Read(GifApiConverter* h) {
  return {GIFAPI_GetStep(h), GIFAPI_GetTotalStep(h), GIFAPI_GetProgress(h), GIFAPI_GetTotal(h)};
}

struct HandleDeleter {
  void operator()(GifApiConverter* h) const { GIFAPI_DeleteConverter(h); }
};
using Handle = std::unique_ptr<GifApiConverter, HandleDeleter>;

Handle NewHandle() { return Handle(GIFAPI_CreateConverter()); }

// Null and new handles must read alike. Both totals are 1 rather than 0, so dividing progress by
// total is defined before a conversion has run.
TEST(Handle, NewAndNullHandlesReadNeutralProgress) {
  Handle h = NewHandle();
  ASSERT_NE(h, nullptr);
  for (GifApiConverter* p : {h.get(), static_cast<GifApiConverter*>(nullptr)}) {
    const Getters g = Read(p);
    EXPECT_EQ(g.step, 0);
    EXPECT_EQ(g.totalStep, 1);
    EXPECT_EQ(g.progress, 0);
    EXPECT_EQ(g.total, 1);
  }
}

TEST(Handle, DefaultsAreThoseOfTheInterface) {
  Handle h = NewHandle();
  const gifapi::ConverterHandle& c = *h;
  EXPECT_EQ(c.fps, 20);
  EXPECT_EQ(c.scaleFilter, 7);
  EXPECT_EQ(c.loop, 0xFFFF);
  EXPECT_EQ(c.width, 540);
  EXPECT_FALSE(c.frameBlend);
  EXPECT_FALSE(c.keepSize);
  EXPECT_FALSE(c.keepFrames);
  EXPECT_FALSE(c.cancel);
  EXPECT_TRUE(c.inputs.empty());
  EXPECT_EQ(c.converter, nullptr);
  EXPECT_EQ(c.callback, nullptr);
}

TEST(Handle, BooleanSettersStoreWhetherNonzero) {
  // Pairs each export with a reader of the field it should change. The lambdas capture nothing, so
  // they convert to plain function pointers.
  struct Case {
    void(GIFAPI_CALL* set)(GifApiConverter*, int32_t);
    bool (*get)(const gifapi::ConverterHandle&);
  };
  const std::array<Case, 4> cases{{
      {GIFAPI_SetFrameBlend, [](const gifapi::ConverterHandle& c) { return c.frameBlend; }},
      {GIFAPI_SetInputWidth, [](const gifapi::ConverterHandle& c) { return c.keepSize; }},
      {GIFAPI_SetInputFPS, [](const gifapi::ConverterHandle& c) { return c.keepFrames; }},
      {GIFAPI_SetCancel, [](const gifapi::ConverterHandle& c) { return c.cancel.load(); }},
  }};
  Handle h = NewHandle();
  for (const Case& c : cases) {
    // Any nonzero value counts as true, negative ones included. The reset to 0 after each value
    // means a true reading cannot be left over from the one before.
    for (int32_t value : {5, -1, 1}) {
      c.set(h.get(), value);
      EXPECT_TRUE(c.get(*h)) << value;
      c.set(h.get(), 0);
      EXPECT_FALSE(c.get(*h));
    }
    c.set(nullptr, 1);  // harmless
  }
}

// The setters keep even unusable numbers as given. The scale mode is judged only when it is read
// for use: 40 stays in the field, but the effective mode is 7.
TEST(Handle, IntegerSettersStoreUnvalidated) {
  Handle h = NewHandle();
  GIFAPI_SetScaleFilter(h.get(), 40);
  GIFAPI_SetFPS(h.get(), -3);
  GIFAPI_SetWidth(h.get(), 0);
  GIFAPI_SetLoop(h.get(), 65536);
  EXPECT_EQ(h->scaleFilter, 40);
  EXPECT_EQ(h->fps, -3);
  EXPECT_EQ(h->width, 0);
  EXPECT_EQ(h->loop, 65536);
  // The converters then resample with the default mode.
  EXPECT_EQ(gifapi::EffectiveScaleMode(*h), 7);
  // 0 and 17 are the outermost accepted modes and pass through unchanged. Their outer neighbours
  // below, -3 and 18, fall back to 7.
  for (int32_t mode : {0, 13, 17}) {
    GIFAPI_SetScaleFilter(h.get(), mode);
    EXPECT_EQ(gifapi::EffectiveScaleMode(*h), mode);
  }
  for (int32_t mode : {-3, 18}) {
    GIFAPI_SetScaleFilter(h.get(), mode);
    EXPECT_EQ(gifapi::EffectiveScaleMode(*h), 7);
  }
}

// Each edit option takes the values of its range, refuses the others (keeping
// its value) and reads back as set; unset, each is its neutral value.
TEST(Handle, EditOptionsTakeTheirRangeAndKeepTheirValueOtherwise) {
  // Marks ranges with no upper limit of their own.
  constexpr int32_t kMost = INT32_MAX;
  const struct {
    int32_t option, unset, low, high;
  } cases[] = {
      {GIFAPIX_OPTION_START_MS, 0, 0, kMost},    {GIFAPIX_OPTION_END_MS, 0, 0, kMost},
      {GIFAPIX_OPTION_DURATION_MS, 0, 0, kMost}, {GIFAPIX_OPTION_CROP_X, 0, 0, kMost},
      {GIFAPIX_OPTION_CROP_Y, 0, 0, kMost},      {GIFAPIX_OPTION_CROP_WIDTH, 0, 0, kMost},
      {GIFAPIX_OPTION_CROP_HEIGHT, 0, 0, kMost}, {GIFAPIX_OPTION_HEIGHT, 0, 0, 65535},
      {GIFAPIX_OPTION_SPEED, 1000, 250, 4000},   {GIFAPIX_OPTION_REVERSE, 0, 0, 1},
      {GIFAPIX_OPTION_BOUNCE, 0, 0, 1},
  };
  Handle h = NewHandle();
  for (const auto& c : cases) {
    EXPECT_EQ(GIFAPIX_GetOption(h.get(), c.option), c.unset) << c.option;
    // The high end is set last, so it is the value that must survive the refusals below.
    for (const int32_t value : {c.low, c.high}) {
      EXPECT_EQ(GIFAPIX_SetOption(h.get(), c.option, value), 1) << c.option;
      EXPECT_EQ(GIFAPIX_GetOption(h.get(), c.option), value) << c.option;
    }
    if (c.low > INT32_MIN) {
      EXPECT_EQ(GIFAPIX_SetOption(h.get(), c.option, c.low - 1), 0) << c.option;
    }
    // Adding 1 to INT32_MAX would overflow, so rows open at the top skip this probe. For SPEED,
    // 249 and 4001 are refused and 4000 is still read back.
    if (c.high < kMost) {
      EXPECT_EQ(GIFAPIX_SetOption(h.get(), c.option, c.high + 1), 0) << c.option;
    }
    EXPECT_EQ(GIFAPIX_GetOption(h.get(), c.option), c.high) << c.option;
    // A null handle answers -1, distinct from the 0 of a refused value.
    EXPECT_EQ(GIFAPIX_SetOption(nullptr, c.option, c.low), -1);
  }
}

TEST(Handle, AddInputFileCopiesPathsInOrder) {
  Handle h = NewHandle();
  char16_t path[] = u"a.png";
  GIFAPI_AddInputFile(h.get(), path);
  path[0] = u'z';  // the library kept its own copy
  // An empty path is kept as an entry while a null one is dropped, so four calls leave three
  // inputs.
  GIFAPI_AddInputFile(h.get(), u"");
  GIFAPI_AddInputFile(h.get(), nullptr);  // ignored
  GIFAPI_AddInputFile(h.get(), u"d\u00e9j\u00e0.jpg");
  ASSERT_EQ(h->inputs.size(), 3u);
  EXPECT_EQ(h->inputs[0], u"a.png");
  EXPECT_EQ(h->inputs[1], u"");
  EXPECT_EQ(h->inputs[2], u"d\u00e9j\u00e0.jpg");
}

TEST(Handle, NullArgumentsAreHarmless) {
  GIFAPI_DeleteConverter(nullptr);
  GIFAPI_AddInputFile(nullptr, u"a.png");
  GIFAPI_SetCallback(nullptr, nullptr);
  EXPECT_EQ(GIFAPI_StartConvert(nullptr, u"out.gif"), -1);
  Handle h = NewHandle();
  GIFAPI_AddInputFile(h.get(), u"a.png");
  // With a handle but no output path the call fails with 0; -1 is for the missing handle.
  EXPECT_EQ(GIFAPI_StartConvert(h.get(), nullptr), 0);
}

// Only the state after the first handle is checked, since an earlier test in the same process may
// already have started the platform. Deleting both handles must not shut it down.
TEST(Handle, PlatformStartsWithTheFirstHandleAndStaysUp) {
  Handle a = NewHandle();
  EXPECT_TRUE(gifapi::PlatformStarted());
  Handle b = NewHandle();
  a.reset();
  b.reset();
  EXPECT_TRUE(gifapi::PlatformStarted());
}

// ReportProgress: the callback, when set, alone decides; otherwise the
// cancel flag, which the library never clears.
struct CallbackLog {
  // Must be set before Record runs, because Record reads the progress back from this handle.
  GifApiConverter* handle = nullptr;
  int calls = 0;
  int32_t answer = 1;
  Getters seen{};
};
// The callback receives four numbers and no context pointer, so it reaches its log through this
// global. Each test that uses it assigns it afresh.
CallbackLog callbackLog;

// The arguments are ignored on purpose: reading the getters instead shows what a host would see
// from inside the callback.
int32_t GIFAPI_CALL Record(int32_t, int32_t, int32_t, int32_t) {
  ++callbackLog.calls;
  callbackLog.seen = Read(callbackLog.handle);  // written before the call
  return callbackLog.answer;
}

TEST(ReportProgress, CallbackWinsOverCancel) {
  Handle h = NewHandle();
  callbackLog = {h.get(), 0, 1, {}};
  GIFAPI_SetCallback(h.get(), Record);
  GIFAPI_SetCancel(h.get(), 1);
  // Cancel is set, yet the answer 1 lets the work continue.
  EXPECT_TRUE(h->ReportProgress(1, 2, 3, 4));
  EXPECT_EQ(callbackLog.calls, 1);
  EXPECT_EQ(callbackLog.seen.step, 1);
  EXPECT_EQ(callbackLog.seen.totalStep, 2);
  EXPECT_EQ(callbackLog.seen.progress, 3);
  EXPECT_EQ(callbackLog.seen.total, 4);

  callbackLog.answer = 0;
  EXPECT_FALSE(h->ReportProgress(0, 2, 0, 9));
  GIFAPI_SetCancel(h.get(), 0);
  EXPECT_FALSE(h->ReportProgress(0, 2, 1, 9));  // the callback's answer still rules
}

TEST(ReportProgress, CancelStopsEveryCheckpointUntilCleared) {
  Handle h = NewHandle();
  callbackLog = {h.get(), 0, 1, {}};
  GIFAPI_SetCallback(h.get(), Record);
  GIFAPI_SetCancel(h.get(), 1);
  // Removing the callback hands the decision back to the cancel flag. The call count of 0 below
  // shows that Record was really dropped.
  GIFAPI_SetCallback(h.get(), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(h->ReportProgress(0, 2, i, 3));
  EXPECT_EQ(callbackLog.calls, 0);
  EXPECT_TRUE(h->cancel);
  const Getters g = Read(h.get());
  // The last loop pass reported 2 of 3, so progress is stored even when the checkpoint says stop.
  EXPECT_EQ(g.progress, 2);
  EXPECT_EQ(g.total, 3);
  GIFAPI_SetCancel(h.get(), 0);
  EXPECT_TRUE(h->ReportProgress(1, 2, 0, 3));
}

TEST(ReportProgress, CancelledHandleStopsAConversionAtItsFirstCheckpoint) {
  Handle h = NewHandle();
  GIFAPI_AddInputFile(h.get(), u"/nonexistent/a.png");
  GIFAPI_SetCancel(h.get(), 1);
  EXPECT_EQ(GIFAPI_StartConvert(h.get(), u"/nonexistent/out.gif"), 0);
  const Getters g = Read(h.get());
  EXPECT_EQ(g.step, 0);
  // A new handle reads 1 here, so 2 shows that a checkpoint was reached and reported. The total of
  // 1 matches the single input.
  EXPECT_EQ(g.totalStep, 2);
  EXPECT_EQ(g.progress, 0);
  EXPECT_EQ(g.total, 1);
  EXPECT_TRUE(h->cancel);  // never cleared by the library
}

}  // namespace
