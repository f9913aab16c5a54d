#pragma once
// Still-image decoding, in place of the platform imaging library.

#include <string>

#include "common/argb_buffer.h"

namespace gifapi::platform {

// Decodes the image file at `path` into packed rows (stride = width * 4) of
// B, G, R, A bytes with premultiplied alpha. The format is found from the
// file's first bytes, never from its name: PNG, JPEG and TIFF (first page)
// through their own libraries, BMP and every other still-image format FFmpeg
// reads through FFmpeg. Images above kMaxPixelCount pixels are refused.
// On failure (missing, unreadable, truncated, unsupported or oversized) the
// result is false and `out` is empty. Prints nothing.
[[nodiscard]] bool DecodeImageFile(const std::u16string& path, ArgbBuffer& out);

// True when DecodeImageFile may run on several threads at once, away from the
// converting thread (it then touches nothing but the file it opens).
bool DecodesOnAnyThread();

}  // namespace gifapi::platform
