/*
 * Multiplies the frame delays of a written GIF in place. MultiplyDelays reads the whole file, has
 * DelayOffsets walk the blocks as far as the trailer, and only then overwrites two bytes at each
 * offset, so a file whose structure breaks off is left unchanged.
 */
#include "gif_delays.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace gifconv {

namespace {

// The offsets of each graphic control extension's delay, found by walking
// the blocks; false when the structure breaks off.
bool DelayOffsets(const std::vector<uint8_t>& b, std::vector<size_t>& offsets) {
  if (b.size() < 13 ||
      (std::string(b.begin(), b.begin() + 6) != "GIF89a" && std::string(b.begin(), b.begin() + 6) != "GIF87a"))
    return false;
  // The header and screen descriptor take 13 bytes. A global colour table follows when the top
  // flag bit is set: size bits of 7 give 3 << 8 = 768 bytes.
  size_t at = 13 + (b[10] & 0x80 ? size_t{3} << ((b[10] & 7) + 1) : 0);
  // Past a run of sub-blocks, to the byte after their terminator.
  const auto skipBlocks = [&b](size_t& p) {
    while (p < b.size() && b[p] != 0) p += size_t{1} + b[p];
    if (p >= b.size()) return false;
    ++p;
    return true;
  };
  while (at < b.size()) {
    if (b[at] == 0x3B) return true;
    if (b[at] == 0x21 && at + 1 < b.size()) {
      // The delay lies behind the two marker bytes, the block size and the flags, hence at + 4.
      if (b[at + 1] == 0xF9 && at + 7 < b.size() && b[at + 2] == 4) offsets.push_back(at + 4);
      at += 2;
    } else if (b[at] == 0x2C && at + 10 < b.size()) {
      const uint8_t flags = b[at + 9];
      at += 10 + (flags & 0x80 ? size_t{3} << ((flags & 7) + 1) : 0) + 1;  // and the LZW code size
    } else {
      return false;
    }
    if (!skipBlocks(at)) return false;
  }
  // The bytes ran out before a trailer was met.
  return false;
}

}  // namespace

bool MultiplyDelays(const std::filesystem::path& path, int32_t factor, std::string& error) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<size_t> offsets;
  if (!file.is_open() || !DelayOffsets(bytes, offsets)) {
    error = "cannot set the delays: the GIF written is not complete";
    return false;
  }
  file.clear();
  for (const size_t at : offsets) {
    // The delay is a little-endian 16-bit field, so the product is capped: 30000 times 3 is stored
    // as 65535. A delay of 0 stays 0.
    const int64_t delay = std::min<int64_t>(int64_t{bytes[at] | bytes[at + 1] << 8} * factor, 65535);
    const char le[2] = {static_cast<char>(delay & 0xFF), static_cast<char>(delay >> 8)};
    file.seekp(static_cast<std::streamoff>(at));
    file.write(le, 2);
  }
  file.flush();
  if (!file) {
    error = "cannot set the delays: writing the GIF failed";
    return false;
  }
  return true;
}

}  // namespace gifconv
