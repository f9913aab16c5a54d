#pragma once
// The one processor-feature probe. Every kernel dispatch table asks it which
// fast forms may run; nothing else looks at the processor.
//
// Plain forms on demand: with GIFAPI_PLAIN_KERNELS=1 in the environment (read
// once, by the first probe), or after ForcePlainKernels() called before it,
// the probe reports no features and every dispatch table takes the plain
// scalar forms. Output bytes must not change; comparing whole conversions
// run both ways is how that is checked.

namespace gifapi {

// The forms a kernel may come in. The fast ones are compiled only where the
// build has them (see each subsystem's *_dispatch.cpp).
enum class KernelForm { kPlain, kSse2, kAvx2 };

// The fast forms, least preferred first.
inline constexpr KernelForm kFastKernelForms[] = {KernelForm::kSse2, KernelForm::kAvx2};

const char* KernelFormName(KernelForm form);

// Runs the probe, when it has not run, on the calling thread: a conversion
// starts with it so that the environment is read on the converting thread,
// not by whichever worker first dispatches a kernel.
void ProbeProcessor();

// Whether the processor runs `form`, as the probe reports it (the plain form
// always runs).
bool CpuRuns(KernelForm form);

// Makes the probe report no features. True when it does so from now on;
// false when it had already reported features, so that dispatch tables may
// hold fast forms.
bool ForcePlainKernels();

}  // namespace gifapi
