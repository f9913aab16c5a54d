/*
 * Builds small Exif, JPEG and TIFF byte sequences in memory, so that tests can choose the
 * orientation tag and the byte order. Both TIFF structures go through OrderedWriter, which appends
 * to the caller's vector; offsets stored in them count from the "II" or "MM" mark. The output of
 * ExifWithOrientation can be passed to WithApp1 as its payload. JPEG marker lengths are big-endian
 * whatever the order inside the payload.
 */
#include "common/exif_block.h"

#include <cstddef>

namespace gifapi::test {
namespace {

// Appends 16- and 32-bit values in the block's byte order.
struct OrderedWriter {
  std::vector<uint8_t>& bytes;
  bool bigEndian;

  // Only the low 16 bits of `v` are written: 0x0112 becomes 01 12 in big-endian order and 12 01 in
  // little-endian.
  void U16(uint32_t v) const {
    const uint8_t high = static_cast<uint8_t>(v >> 8), low = static_cast<uint8_t>(v);
    bytes.push_back(bigEndian ? high : low);
    bytes.push_back(bigEndian ? low : high);
  }
  // Orders the two halves here and leaves the bytes within each half to U16, so 8 becomes 00 00 00
  // 08 or 08 00 00 00.
  void U32(uint32_t v) const {
    U16(bigEndian ? v >> 16 : v & 0xFFFF);
    U16(bigEndian ? v & 0xFFFF : v >> 16);
  }
};

}  // namespace

std::vector<uint8_t> ExifWithOrientation(int value, bool bigEndian) {
  std::vector<uint8_t> b;
  for (char c : {'E', 'x', 'i', 'f', '\0', '\0'}) b.push_back(static_cast<uint8_t>(c));
  const OrderedWriter out{b, bigEndian};
  const auto u16 = [&](uint32_t v) { out.U16(v); };
  const auto u32 = [&](uint32_t v) { out.U32(v); };
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(8);  // the first directory follows the header
  u16(1);  // one entry
  u16(0x0112);
  u16(3);  // SHORT
  u32(1);
  u16(static_cast<uint32_t>(value));
  u16(0);  // the value field's padding
  u32(0);  // no next directory
  return b;
}

std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload) {
  size_t at = 2;
  // A segment's length counts its own two bytes but not the marker before them, so the APP0 that
  // starts at 2 ends at 4 + length. With a length of 16 the new marker goes in at 20.
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (size_t{jpeg[4]} << 8 | jpeg[5]);
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  // The length includes its own two bytes and must fit in 16 bits, so a payload may be at most
  // 65533 bytes.
  const size_t length = payload.size() + 2;
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

std::vector<uint8_t> TiffWithOrientation(int width, int height, const std::vector<uint8_t>& rgb, int orientation,
                                         bool bigEndian) {
  std::vector<uint8_t> b;
  const OrderedWriter out{b, bigEndian};
  const auto u16 = [&](uint32_t v) { out.U16(v); };
  const auto u32 = [&](uint32_t v) { out.U32(v); };
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  const uint32_t pixels = 8, pixelBytes = static_cast<uint32_t>(rgb.size());
  // Rounds up to an even offset: a 1x1 picture has 3 pixel bytes ending at 11, so the sample sizes
  // start at 12 and the directory at 18. Those sizes are three SHORTs, too long for an entry's
  // four-byte value field, so they are stored apart.
  const uint32_t bits = (pixels + pixelBytes + 1) & ~1u, directory = bits + 6;
  u32(directory);
  b.insert(b.end(), rgb.begin(), rgb.end());
  b.resize(bits);
  for (int i = 0; i < 3; ++i) u16(8);
  enum : uint32_t { kShort = 3, kLong = 4 };
  struct Entry {
    uint32_t tag, type, count, value;
  };
  std::vector<Entry> entries = {
      {256, kLong, 1, static_cast<uint32_t>(width)},
      {257, kLong, 1, static_cast<uint32_t>(height)},
      {258, kShort, 3, bits},
      {259, kShort, 1, 1},  // no compression
      {262, kShort, 1, 2},  // RGB
      {273, kLong, 1, pixels},
      {274, kShort, 1, static_cast<uint32_t>(orientation)},
      {277, kShort, 1, 3},
      {278, kLong, 1, static_cast<uint32_t>(height)},
      {279, kLong, 1, pixelBytes},
      {284, kShort, 1, 1},  // contiguous samples
  };
  // Index 6 is tag 274, the orientation. Erasing keeps the ascending tag order that TIFF asks for,
  // but the index must change if an entry is added before it.
  if (orientation <= 0) entries.erase(entries.begin() + 6);
  u16(static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    // A single SHORT sits in the value field's first two bytes.
    if (e.type == kShort && e.count == 1) {
      u16(e.value);
      u16(0);
    } else {
      u32(e.value);
    }
  }
  u32(0);  // no next directory
  return b;
}

}  // namespace gifapi::test
