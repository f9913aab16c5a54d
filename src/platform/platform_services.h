#pragma once
// Process-wide services the conversions rely on.

namespace gifapi::platform {

// Starts the services. On Linux this quietens the video libraries' own
// logging, so that the library prints nothing but its trace lines.
void StartServices();
// Shuts down what StartServices started.
void StopServices();
// Hands memory the allocator keeps free back to the system: between the
// stages of a conversion with threads, where each worker's allocator arena
// would otherwise hold on to the frames it worked on.
void ReleaseFreeMemory();

}  // namespace gifapi::platform
