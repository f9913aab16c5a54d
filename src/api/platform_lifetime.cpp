#include "api/platform_lifetime.h"

#include <atomic>
#include <mutex>

#include "platform/platform_services.h"

namespace gifapi {
namespace {

// Handles may be created on several threads at once: the services start once.
std::atomic<bool> platformStarted{false};
std::mutex startMutex;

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
  if (platformStarted.load(std::memory_order_acquire)) return;
  std::lock_guard lock(startMutex);
  if (platformStarted.load(std::memory_order_relaxed)) return;
  platform::StartServices();
  platformStarted.store(true, std::memory_order_release);
}

bool PlatformStarted() { return platformStarted; }

}  // namespace gifapi
