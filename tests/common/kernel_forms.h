#pragma once
// Fast-versus-plain kernel tests run once per form: a form this build lacks,
// or one this processor cannot run, is skipped with the reason.

#include <gtest/gtest.h>

#include <string>

#include "common/cpu.h"

namespace gifapi::test {

inline std::string KernelFormParamName(const ::testing::TestParamInfo<KernelForm>& info) {
  return KernelFormName(info.param);
}

}  // namespace gifapi::test

// Skips the running test unless `table` (the form's kernels, null when the
// build has no such form) exists and the processor runs `form`.
#define GIFAPI_SKIP_UNLESS_RUNNABLE(form, table)                                                                   \
  do {                                                                                                             \
    if (!(table)) GTEST_SKIP() << ::gifapi::KernelFormName(form) << ": not in this build";                         \
    if (!::gifapi::CpuRuns(form)) GTEST_SKIP() << ::gifapi::KernelFormName(form) << ": not run by this processor"; \
  } while (0)
