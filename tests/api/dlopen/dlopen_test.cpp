// Loads the built library as a host would and resolves every export by its
// plain name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>

#include "gifapi.h"

namespace {

// Opens the built library at run time, looks up each listed name with dlsym, then drives two
// handles through five of the resolved functions. The names are unmangled, so an export without C
// linkage fails the lookup. The resolved pointers lead into the library, so both handles are
// destroyed before it is closed.
constexpr std::array<const char*, 17> kExports = {
    "GIFAPI_CreateConverter", "GIFAPI_DeleteConverter", "GIFAPI_AddInputFile", "GIFAPI_StartConvert",
    "GIFAPI_SetFPS",          "GIFAPI_SetScaleFilter",  "GIFAPI_SetLoop",      "GIFAPI_SetWidth",
    "GIFAPI_SetFrameBlend",   "GIFAPI_SetInputWidth",   "GIFAPI_SetInputFPS",  "GIFAPI_SetCallback",
    "GIFAPI_GetStep",         "GIFAPI_GetTotalStep",    "GIFAPI_GetProgress",  "GIFAPI_GetTotal",
    "GIFAPI_SetCancel"};

TEST(Dlopen, ResolvesAllExportsAndDrivesAHandle) {
  void* lib = dlopen(GIFAPI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(lib, name), nullptr) << name;

  auto create = reinterpret_cast<GifApiConverter* (*)()>(dlsym(lib, "GIFAPI_CreateConverter"));
  auto destroy = reinterpret_cast<void (*)(GifApiConverter*)>(dlsym(lib, "GIFAPI_DeleteConverter"));
  auto setInputFps = reinterpret_cast<void (*)(GifApiConverter*, int32_t)>(dlsym(lib, "GIFAPI_SetInputFPS"));
  auto getTotal = reinterpret_cast<int32_t (*)(GifApiConverter*)>(dlsym(lib, "GIFAPI_GetTotal"));
  auto start = reinterpret_cast<int32_t (*)(GifApiConverter*, const GifApiChar*)>(dlsym(lib, "GIFAPI_StartConvert"));
  // Calling a null pointer would crash the run, so this stops the test first.
  ASSERT_TRUE(create && destroy && setInputFps && getTotal && start);

  GifApiConverter* a = create();
  GifApiConverter* b = create();
  ASSERT_NE(a, nullptr);
  setInputFps(a, 7);
  EXPECT_EQ(getTotal(a), 1);
  // A null handle gives -1, while a real handle whose conversion fails gives 0.
  EXPECT_EQ(start(nullptr, u"x.gif"), -1);
  EXPECT_EQ(start(a, u"x.gif"), 0);  // no inputs
  destroy(a);
  destroy(b);
  EXPECT_EQ(dlclose(lib), 0);
}

}  // namespace
