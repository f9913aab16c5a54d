#pragma once
// WebP files, animated or still, read as a video: FFmpeg's own demuxer and
// decoder read still WebP pictures only, so the container is read here, each
// frame decoded by itself and drawn on the canvas, and the canvas delivered
// after each frame for that frame's duration.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/video_reader.h"

namespace gifapi::platform {

// True when the file begins as a WebP file does. Never waits on a FIFO or
// a device (they are not WebP files).
bool IsWebpFile(const std::u16string& path);

// Opens a WebP file as a video of RGB32 frames of the canvas's size, frames
// of at most `maxPixels` pixels. A still picture is one frame. A frame
// without a duration lasts 100 ms, as a GIF frame without a delay does when
// read. Fails like CreateVideoReader: kInputUnreadable naming the file when
// it is damaged or no frame decodes, kTooLarge when the canvas is above the
// limit.
Status OpenWebpVideo(const std::u16string& path, int64_t maxPixels, std::unique_ptr<VideoReader>& reader);

}  // namespace gifapi::platform
