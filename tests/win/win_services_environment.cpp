// The platform services (COM, Media Foundation, GDI+) for the whole suite, as
// the library's first converter starts them.
#include <gtest/gtest.h>

#include "platform/platform_services.h"

namespace {

class PlatformServices : public ::testing::Environment {
 public:
  void SetUp() override { gifapi::platform::StartServices(); }
  void TearDown() override { gifapi::platform::StopServices(); }
};

const auto* const kServices = ::testing::AddGlobalTestEnvironment(new PlatformServices);

}  // namespace
