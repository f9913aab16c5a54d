// The test hook that forces the plain kernel forms reaches every dispatch
// table. Each test runs in a process of its own under CTest, so the hook
// comes before the first probe; run in one process with tests before it,
// the probe may have answered already and the test is skipped.
#include <gtest/gtest.h>

#include "common/cpu.h"
#include "gif/gif_dispatch.h"
#include "quant/quant_dispatch.h"
#include "scale/scale_dispatch.h"
#include "source/source_dispatch.h"

namespace gifapi {
namespace {

TEST(PlainKernels, ForcedBeforeTheFirstProbeEveryTableIsPlain) {
  if (!ForcePlainKernels()) GTEST_SKIP() << "the probe answered earlier in this process";
  for (KernelForm form : kFastKernelForms) EXPECT_FALSE(CpuRuns(form)) << KernelFormName(form);

  const QuantKernels quant = QuantKernelsOf(KernelForm::kPlain);
  EXPECT_EQ(ActiveQuantKernels().contrast, quant.contrast);
  EXPECT_EQ(ActiveQuantKernels().floatMap, quant.floatMap);
  EXPECT_EQ(ActiveQuantKernels().medianCut, quant.medianCut);
  EXPECT_EQ(ActiveQuantKernels().nearest, quant.nearest);
  EXPECT_EQ(ActiveScaleKernels().passes, ScaleKernelsOf(KernelForm::kPlain).passes);
  EXPECT_EQ(ActiveGifKernels().differenceMask, GifKernelsOf(KernelForm::kPlain).differenceMask);
  EXPECT_EQ(ActiveSourceKernels().blendRow, SourceKernelsOf(KernelForm::kPlain).blendRow);
  EXPECT_EQ(ActiveSourceKernels().yuvRow, SourceKernelsOf(KernelForm::kPlain).yuvRow);
}

}  // namespace
}  // namespace gifapi
