#pragma once
// Small video clips made at test time with the `ffmpeg` program.

#include <filesystem>
#include <string>
#include <vector>

namespace gifapi::test {

// True when the `ffmpeg` program can be run.
bool FfmpegAvailable();
// True when ffmpeg lists the encoder (e.g. "libx264", "wmv2").
bool FfmpegHasEncoder(const std::string& name);
// "libx264" when available, else "mpeg4": the encoder for MP4 fixtures.
std::string Mp4VideoEncoder();

// Runs `ffmpeg -y <args> <path>` quietly; true when it succeeded and the
// file is there. Arguments must not hold quotes, '$' or backquotes.
bool MakeClip(const std::filesystem::path& path, const std::vector<std::string>& args);

// Arguments for a synthetic test-pattern source of the given size, rate and
// length, e.g. TestSource(64, 48, "30", 3.0) -> {"-f", "lavfi", "-i", ...}.
std::vector<std::string> TestSource(int width, int height, const std::string& rate, double seconds);

}  // namespace gifapi::test

// Skips the current test when the ffmpeg program is missing.
#define GIFAPI_REQUIRE_FFMPEG()                                          \
  do {                                                                   \
    if (!::gifapi::test::FfmpegAvailable()) GTEST_SKIP() << "no ffmpeg"; \
  } while (0)
