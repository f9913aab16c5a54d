#pragma once
// Still-image decoding, in place of the platform imaging library.

#include <cstdint>
#include <optional>
#include <string>

#include "common/argb_buffer.h"
#include "common/status.h"
#include "platform/file_system.h"

namespace gifapi::platform {

// Decodes the image file at `path` into packed rows (stride = width * 4) of
// B, G, R, A bytes with premultiplied alpha. The format is found from the
// file's first bytes, never from its name: PNG, JPEG, TIFF (first page) and
// HEIF (the primary image) through their own libraries, BMP and every other
// still-image format FFmpeg reads through FFmpeg (Windows: what GDI+ reads). Images above kMaxPixelCount pixels (or the
// limit set below) are refused. On failure `out` is empty and the status names the file: kInputUnreadable when it
// cannot be opened or is not a whole image of a format read here (missing, truncated, unsupported or oversized),
// kOutOfMemory when memory or descriptors ran out. Prints nothing.
Status DecodeImageFile(const std::u16string& path, ArgbBuffer& out);

struct ImageExtent {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const ImageExtent&) const = default;
};
// The size DecodeImageFile gives the file at `path` (turned upright), read
// from its header alone; nothing when the header does not say it cheaply
// (HEIF, the formats FFmpeg reads other than BMP, every format on Windows)
// or the file cannot be read. A forecast only: the decode may still fail.
// Any thread.
std::optional<ImageExtent> ProbeImageFile(const std::u16string& path);

// Reads back a staged frame: the PNG file `identity` names, opened without
// following a link (OpenStagedFile). Another file, or one that is not a
// whole PNG, fails with kNoRoomToStage (kOutOfMemory when memory or
// descriptors ran out). Runs wherever DecodeImageFile may.
Status DecodeStagedPng(const std::u16string& path, const FileIdentity& identity, ArgbBuffer& out);

// True when DecodeImageFile may run on several threads at once, away from the
// converting thread (it then touches nothing but the file it opens).
bool DecodesOnAnyThread();

// Lowers the largest picture DecodeImageFile accepts (clamped to 1 ..
// kMaxPixelCount) for every later call. For fuzzing: a file of a hundred
// bytes can claim a legal picture of 2^28 pixels, seconds of decoding each.
void SetImageDecoderPixelLimit(int64_t maxPixels);
int64_t ImageDecoderPixelLimit();

// True when a decoder may produce a width x height picture under that limit.
bool ImageSizeIsAllowed(int64_t width, int64_t height);

}  // namespace gifapi::platform
