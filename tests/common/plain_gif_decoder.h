#pragma once
// A small GIF decoder of the tests' own, independent of giflib: it reads the
// stream from its bytes, so that what giflib decodes can be checked against a
// second reader.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/gif_reader.h"

namespace gifapi::test {

// The whole stream as ReadGif gives it (frames, control blocks, colour
// tables, loop count); nothing when a block is malformed or cut short.
std::optional<GifImage> DecodeGifBytes(const std::vector<uint8_t>& bytes);

}  // namespace gifapi::test
