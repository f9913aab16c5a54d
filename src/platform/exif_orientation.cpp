/*
 * Looks for an orientation of 1 to 8 in a JPEG, an Exif block or a TIFF directory, and gives 0
 * when it finds none it can use. The JPEG walk hands APP1 payloads to ExifOrientation, which
 * locates the first directory and has its entries searched. Numbers in the TIFF part are read
 * through TiffBytes, which refuses those that would pass the end.
 */
#include "platform/exif_orientation.h"

#include <algorithm>
#include <cstring>

namespace gifapi::platform {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntryBytes = 12;

class TiffBytes {
 public:
  TiffBytes(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
  bool U16(uint64_t at, uint16_t& v) const {
    // Subtracting after the first test cannot wrap, whereas at + 2 could for a huge at.
    if (at > size_ || size_ - at < 2) return false;
    v = big_ ? static_cast<uint16_t>(data_[at] << 8 | data_[at + 1])
             : static_cast<uint16_t>(data_[at + 1] << 8 | data_[at]);
    return true;
  }
  bool U32(uint64_t at, uint32_t& v) const {
    uint16_t a = 0, b = 0;
    if (!U16(at, a) || !U16(at + 2, b)) return false;
    v = big_ ? (uint32_t{a} << 16 | b) : (uint32_t{b} << 16 | a);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_;
};

}  // namespace

// offset is not compared with size here; ExifOrientation does so before using it.
bool TiffFirstDirectory(const uint8_t* data, size_t size, uint32_t& offset, bool& bigEndian) {
  if (!data || size < 8) return false;
  if (data[0] == 'I' && data[1] == 'I') {
    bigEndian = false;
  } else if (data[0] == 'M' && data[1] == 'M') {
    bigEndian = true;
  } else {
    return false;
  }
  const TiffBytes bytes(data, size, bigEndian);
  uint16_t magic = 0;
  return bytes.U16(2, magic) && magic == 42 && bytes.U32(4, offset);
}

int TiffDirectoryOrientation(const uint8_t* data, size_t size, bool bigEndian) {
  if (!data) return 0;
  const TiffBytes bytes(data, size, bigEndian);
  uint16_t count = 0;
  if (!bytes.U16(0, count)) return 0;
  for (uint64_t i = 0; i < count; ++i) {
    // Entries follow the 2-byte count: the first is at 2, the third at 26.
    const uint64_t entry = 2 + i * kEntryBytes;
    uint16_t tag = 0, type = 0, value = 0;
    uint32_t values = 0;
    if (!bytes.U16(entry, tag) || !bytes.U16(entry + 2, type) || !bytes.U32(entry + 4, values)) return 0;
    if (tag != kOrientationTag) continue;
    if (type != kShortType || values != 1 || !bytes.U16(entry + 8, value)) return 0;
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

int ExifOrientation(const uint8_t* data, size_t size) {
  static constexpr uint8_t kSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (!data || size < sizeof kSignature + 8 || std::memcmp(data, kSignature, sizeof kSignature) != 0) return 0;
  const uint8_t* tiff = data + sizeof kSignature;
  const size_t tiffSize = size - sizeof kSignature;
  uint32_t directory = 0;
  bool bigEndian = false;
  // A directory at exactly tiffSize passes but leaves no bytes, so reading its count fails and
  // gives 0.
  if (!TiffFirstDirectory(tiff, tiffSize, directory, bigEndian) || directory > tiffSize) return 0;
  return TiffDirectoryOrientation(tiff + directory, tiffSize - directory, bigEndian);
}

int JpegExifOrientation(const uint8_t* data, size_t size) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return 0;
  size_t at = 2;
  // A segment reaching beyond the data ends the loop before at moves, so size - at cannot wrap.
  while (size - at >= 4 && data[at] == 0xFF) {
    const uint8_t marker = data[at + 1];
    if (marker == 0xDA || marker == 0xD9) break;  // the scan, or the end
    // The length counts its own two bytes but not the marker: 16 means 14 bytes of payload and the
    // next marker 18 bytes on.
    const size_t length = size_t{data[at + 2]} << 8 | data[at + 3];
    if (length < 2) break;
    if (marker == 0xE1) {
      // A segment cut short by the end of the data is still searched in the part present.
      const size_t available = std::min(length - 2, size - at - 4);
      if (const int value = ExifOrientation(data + at + 4, available); value != 0) return value;
    }
    if (length > size - at - 2) break;
    at += 2 + length;
  }
  return 0;
}

}  // namespace gifapi::platform
