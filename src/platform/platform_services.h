#pragma once
// Process-wide services the conversions rely on.

namespace gifapi::platform {

// Starts the services. On Linux this quietens the video libraries' own
// logging, so that the library prints nothing but its trace lines.
void StartServices();
// Shuts down what StartServices started.
void StopServices();

}  // namespace gifapi::platform
