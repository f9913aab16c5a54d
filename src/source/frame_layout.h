#pragma once
// How many bytes a decoded frame of each subtype spans, so that a short or
// malformed buffer is dropped instead of read past its end.

#include <cstdint>

#include "platform/video_reader.h"

namespace gifapi {

// Bytes from the first row that the frame converters (or, for RGB32, the
// scaler and stager) read; -1 when the stride cannot describe such a frame
// (negative, too small for a row, or not whole pixels for RGB32). width and
// height are at least 1.
int64_t FrameBytesNeeded(platform::VideoSubtype subtype, int64_t stride, int64_t width, int64_t height);

}  // namespace gifapi
