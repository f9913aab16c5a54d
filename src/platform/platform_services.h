#pragma once
// Process-wide services the conversions rely on.

#include <cstdint>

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
// The threads (1 or more, at most `threads`) a conversion may use within the
// process's address-space limit, if there is one: each thread of the pool and
// of the video decoder takes its own stack and allocator arena, which under
// a tight limit leave no room for the frames.
int32_t ThreadsWithinMemoryLimit(int32_t threads);

}  // namespace gifapi::platform
