#include "api/platform_lifetime.h"

#include "platform/platform_services.h"

namespace gifapi {
namespace {

bool platformStarted = false;

// Runs when the library is unloaded (or the process ends).
struct PlatformShutdown {
  ~PlatformShutdown() {
    if (platformStarted) {
      platform::StopServices();
      platformStarted = false;
    }
  }
} platformShutdown;

}  // namespace

void EnsurePlatformStarted() {
  if (platformStarted) return;
  platform::StartServices();
  platformStarted = true;
}

bool PlatformStarted() { return platformStarted; }

}  // namespace gifapi
