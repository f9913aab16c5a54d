#pragma once
// Opening a video reader on a test clip and reading it to the end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/video_reader.h"

namespace gifapi::platform {

std::unique_ptr<VideoReader> Open(const std::filesystem::path& path);

// The library's preference order; the first subtype the reader accepts.
VideoSubtype Negotiate(VideoReader& reader);

struct Sample {
  int64_t time;
  int64_t duration;
  std::vector<uint8_t> bytes;  // the buffer's first `length` bytes
  int32_t pitch;
};

struct ReadResult {
  std::vector<Sample> samples;
  int reads = 0;
  int typeChanges = 0;
  bool ended = false;
  Status status;
};

// Reads to the end of the stream, renegotiating on a native type change.
ReadResult ReadAll(VideoReader& reader, int maxReads = 1000);

}  // namespace gifapi::platform
