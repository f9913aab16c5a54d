#pragma once
// A still image's delay of the user's choosing. The library gives stills
// whole frames of 1/fps s (at most 4 s with the slowest speed); gifconv
// converts with --delay at 100 frames a second, so that every frame lasts a
// hundredth (a run of repeated frames merged by -O lasts that many), and
// then multiplies each delay of the finished GIF.

#include <cstdint>
#include <filesystem>
#include <string>

namespace gifconv {

// Multiplies the delay of every frame of the GIF at `path` by `factor`
// (saturating at 65535 hundredths), in place; only those bytes change.
// False with a message when the file is no GIF as the library writes one.
bool MultiplyDelays(const std::filesystem::path& path, int32_t factor, std::string& error);

}  // namespace gifconv
