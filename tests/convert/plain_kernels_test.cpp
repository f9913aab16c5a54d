// The test hook that forces the plain kernel forms reaches every dispatch
// table. The check runs in a fresh process (a death test in the threadsafe
// style runs the test program again), so that no probe has answered yet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "common/cpu.h"
#include "gif/gif_dispatch.h"
#include "quant/quant_dispatch.h"
#include "scale/scale_dispatch.h"
#include "source/source_dispatch.h"

namespace gifapi {
namespace {

[[noreturn]] void ForcePlainAndCheckEveryTable() {
  bool plain = ForcePlainKernels();
  const auto expect = [&plain](bool same, const char* what) {
    if (!same) std::fprintf(stderr, "not the plain form: %s\n", what);
    plain = plain && same;
  };
  for (KernelForm form : kFastKernelForms) expect(!CpuRuns(form), KernelFormName(form));
  const QuantKernels quant = QuantKernelsOf(KernelForm::kPlain);
  expect(ActiveQuantKernels().contrast == quant.contrast, "contrast");
  expect(ActiveQuantKernels().floatMap == quant.floatMap, "float map");
  expect(ActiveQuantKernels().medianCut == quant.medianCut, "median cut");
  expect(ActiveQuantKernels().nearest == quant.nearest, "nearest");
  expect(ActiveScaleKernels().passes == ScaleKernelsOf(KernelForm::kPlain).passes, "passes");
  expect(ActiveGifKernels().differenceMask == GifKernelsOf(KernelForm::kPlain).differenceMask, "difference mask");
  expect(ActiveSourceKernels().blendRow == SourceKernelsOf(KernelForm::kPlain).blendRow, "blend");
  expect(ActiveSourceKernels().yuvRow == SourceKernelsOf(KernelForm::kPlain).yuvRow, "yuv");
  std::fflush(stderr);
  std::_Exit(plain ? 0 : 1);
}

TEST(PlainKernelsDeathTest, ForcedBeforeTheFirstProbeEveryTableIsPlain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ForcePlainAndCheckEveryTable(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gifapi
