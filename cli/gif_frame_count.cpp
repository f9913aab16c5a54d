/*
 * Walks the block structure of a GIF and counts its image descriptors without decoding pixels. The
 * count is given only once the trailer byte is reached, so a truncated stream or an unknown block
 * yields nothing.
 */
#include "gif_frame_count.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace gifconv {

std::optional<size_t> CountGifFrames(const std::filesystem::path& gif) {
  std::ifstream in(gif, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 13 || b[0] != 'G' || b[1] != 'I' || b[2] != 'F') return std::nullopt;
  size_t at = 13;
  // With the top flag bit set, a global colour table follows: low bits of 7 give 3 << 8 = 768
  // bytes.
  if (b[10] & 0x80) at += size_t{3} << ((b[10] & 7) + 1);
  // Sub-blocks until the zero-length one.
  const auto skipBlocks = [&]() {
    while (at < b.size() && b[at] != 0) at += size_t{b[at]} + 1;
    ++at;
  };
  size_t frames = 0;
  while (at < b.size()) {
    const uint8_t kind = b[at];
    if (kind == 0x3B) return frames;
    if (kind == 0x21) {
      at += 2;
      skipBlocks();
    } else if (kind == 0x2C) {
      if (at + 10 > b.size()) return std::nullopt;
      const uint8_t flags = b[at + 9];
      at += 10;
      if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
      ++at;  // the LZW code size
      skipBlocks();
      ++frames;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace gifconv
