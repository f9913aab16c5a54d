#pragma once
// gifconv's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit_arguments.h"

namespace gifconv {

struct Options {
  std::vector<std::string> inputs;  // as given; folders are expanded later
  std::string output;
  std::optional<int32_t> fps;
  std::optional<int32_t> width;
  std::optional<int32_t> filter;  // resampling mode 0..17
  std::optional<int32_t> loop;
  std::optional<int32_t> threads;  // unset: the number of processors
  bool optimize = false;
  std::optional<int32_t> lossy;    // 0 off
  std::optional<int32_t> colors;   // table entries counting the transparent index
  std::optional<int64_t> maxSize;  // bytes
  std::optional<int32_t> height;
  // The edits: a video's span in milliseconds, a crop, a speed in thousandths.
  std::optional<int32_t> startMs;
  std::optional<int32_t> endMs;
  std::optional<int32_t> durationMs;
  std::optional<CropArgument> crop;
  std::optional<int32_t> speed;
  bool reverse = false;
  bool bounce = false;
  // Still images: each one's delay in hundredths of a second.
  std::optional<int32_t> delayCs;
  // A batch (--each): one GIF per input in outDir, `jobs` at a time.
  bool each = false;
  std::string outDir;
  std::optional<int32_t> jobs;
  bool skipExisting = false;
  bool keepSize = false;
  bool keepFrames = false;
  bool blend = false;
  bool quiet = false;
  bool trace = false;
  bool help = false;
  bool version = false;
};

struct ParseResult {
  Options options;
  std::string error;                  // empty when the command line is usable
  std::vector<std::string> warnings;  // options that have no effect together
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The resampling mode for a filter name ("lanczos3", ...) or a number
// "0".."17"; names give the 16-bit fixed-point mode unless `useFloat`.
std::optional<int32_t> FilterMode(const std::string& text, bool useFloat);

std::string UsageText();

// Empty when the edits suit the inputs (a span only for a video, a delay
// only for still images).
std::string CheckEditsForKind(const Options& options, bool video);

// Options of a video that still images leave unused; empty when none is.
std::string UnusedForKind(const Options& options, bool video);

// The frame rate the library is given for still images with --delay: each
// image lasts a hundredth, and the finished GIF's delays are multiplied by
// the delay (see gif_delays.h).
inline constexpr int32_t kDelayFps = 100;

}  // namespace gifconv
