#pragma once
// Writes staged video frames as PNG files.

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"

namespace gifapi::platform {

// Writes width x height pixels (bytes B, G, R, X in memory; rows `strideBytes`
// apart) as an 8-bit RGB PNG without alpha, replacing the file's contents.
// Fails (kCannotWrite naming the file, with the system's error when there is
// one) when the file cannot be written; nothing is printed.
Status WritePngRgb(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height);

// The same through `fd`, a staged file made for it (CreateStagingFile),
// which it closes; `path` names it in a failure.
Status WritePngRgb(int fd, const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height);

// The same PNG made in memory into `png`, for a frame encoded away from the
// converting thread; `png` is empty on failure. Only where
// EncodesPngOnAnyThread() holds.
Status EncodePngRgb(const uint32_t* pixels, int32_t strideBytes, int32_t width, int32_t height,
                    std::vector<uint8_t>& png);
bool EncodesPngOnAnyThread();
// Replaces the file's contents with `bytes`; fails when not all were written.
Status WriteFileBytes(const std::u16string& path, const std::vector<uint8_t>& bytes);

// The deflate settings; WritePngRgb uses kStagingPngSettings. Exposed so that
// other settings can be written and compared with them.
struct PngSettings {
  int level;     // zlib level 0..9
  int filters;   // PNG_FILTER_* mask
  int strategy;  // zlib strategy
};
extern const PngSettings kStagingPngSettings;
Status WritePngRgb(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height, const PngSettings& settings);

}  // namespace gifapi::platform
