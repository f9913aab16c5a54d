/*
 * Asks the processor once which SIMD instruction sets it has and keeps the answer for the rest of
 * the process. Queries go through Reported, which runs Probe under call_once, so threads asking at
 * the same time wait for one shared answer. ForcePlainKernels has to come before the first query,
 * because the flag it sets is read only inside Probe.
 */
#include "common/cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace gifapi {

namespace {

struct Features {
  bool sse2 = false;
  bool avx2 = false;
};

std::atomic<bool> plainForced{false};
std::once_flag probeOnce;
Features probed;

bool PlainRequestedByEnvironment() {
  const char* value = std::getenv("GIFAPI_PLAIN_KERNELS");
  // Unset, empty and exactly "0" leave the fast forms on; other text, even "00", asks for the
  // plain ones.
  return value && *value && std::strcmp(value, "0") != 0;
}

Features Probe() {
  Features f;
  if (plainForced.load() || PlainRequestedByEnvironment()) return f;
#if defined(__x86_64__) || defined(__i386__)
  // GCC's probe also checks that the system saves the AVX registers.
  __builtin_cpu_init();
  f.sse2 = __builtin_cpu_supports("sse2");
  f.avx2 = __builtin_cpu_supports("avx2");
#endif
  return f;
}

const Features& Reported() {
  std::call_once(probeOnce, [] { probed = Probe(); });
  return probed;
}

}  // namespace

void ProbeProcessor() { (void)Reported(); }

const char* KernelFormName(KernelForm form) {
  switch (form) {
    case KernelForm::kPlain:
      return "plain";
    case KernelForm::kSse2:
      return "sse2";
    case KernelForm::kAvx2:
      return "avx2";
  }
  return "?";
}

bool CpuRuns(KernelForm form) {
  const Features& f = Reported();
  switch (form) {
    case KernelForm::kPlain:
      return true;
    case KernelForm::kSse2:
      return f.sse2;
    case KernelForm::kAvx2:
      return f.avx2;
  }
  return false;
}

bool ForcePlainKernels() {
  plainForced.store(true);
  const Features& f = Reported();
  return !f.sse2 && !f.avx2;
}

}  // namespace gifapi
