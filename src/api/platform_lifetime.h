#pragma once

namespace gifapi {

// Starts the platform services the first time it is called in the process.
// Not guarded: the first GIFAPI_CreateConverter must complete before another
// thread calls it.
void EnsurePlatformStarted();
bool PlatformStarted();

}  // namespace gifapi
