#include "media_size.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace gifconv {
namespace fs = std::filesystem;

namespace {

// The first `limit` bytes of a file (headers sit at the start).
std::vector<uint8_t> Head(const fs::path& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

class Bytes {
 public:
  Bytes(const std::vector<uint8_t>& b, bool big) : b_(b), big_(big) {}
  bool Has(uint64_t at, uint64_t n) const { return at <= b_.size() && b_.size() - at >= n; }
  uint32_t U16(uint64_t at) const {
    if (!Has(at, 2)) return 0;
    return big_ ? (uint32_t{b_[at]} << 8 | b_[at + 1]) : (uint32_t{b_[at + 1]} << 8 | b_[at]);
  }
  uint32_t U32(uint64_t at) const { return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at + 2) << 16 | U16(at)); }

 private:
  const std::vector<uint8_t>& b_;
  bool big_;
};

bool StartsWith(const std::vector<uint8_t>& b, const char* s, size_t n) {
  return b.size() >= n && std::memcmp(b.data(), s, n) == 0;
}

// A TIFF structure from `base`: the first directory's width, height and
// orientation (tags 256, 257, 274).
void ReadTiffDirectory(const std::vector<uint8_t>& b, uint64_t base, int64_t& w, int64_t& h, int& orientation) {
  if (!(b.size() > base + 1) || !((b[base] == 'I' && b[base + 1] == 'I') || (b[base] == 'M' && b[base + 1] == 'M')))
    return;
  const Bytes r(b, b[base] == 'M');
  const uint64_t dir = base + r.U32(base + 4);
  const uint32_t count = r.U16(dir);
  for (uint32_t i = 0; i < count && r.Has(dir + 2 + uint64_t{i} * 12, 12); ++i) {
    const uint64_t e = dir + 2 + uint64_t{i} * 12;
    const uint32_t tag = r.U16(e), type = r.U16(e + 2);
    const uint32_t value = type == 3 ? r.U16(e + 8) : r.U32(e + 8);
    if (tag == 256) w = value;
    if (tag == 257) h = value;
    if (tag == 274) orientation = static_cast<int>(value);
  }
}

std::optional<MediaSize> Oriented(int64_t w, int64_t h, int orientation) {
  if (w <= 0 || h <= 0) return std::nullopt;
  if (orientation >= 5 && orientation <= 8) return MediaSize{h, w};
  return MediaSize{w, h};
}

std::optional<MediaSize> JpegSize(const std::vector<uint8_t>& b) {
  const Bytes r(b, true);
  int orientation = 0;
  uint64_t at = 2;
  while (r.Has(at, 4) && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    const uint32_t length = r.U16(at + 2);
    if (marker == 0xE1 && r.Has(at + 4, 6) && std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0) {
      int64_t unusedW = 0, unusedH = 0;
      ReadTiffDirectory(b, at + 10, unusedW, unusedH, orientation);
    }
    // Start of frame: any SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return Oriented(r.U16(at + 7), r.U16(at + 5), orientation);
    at += 2 + length;
  }
  return std::nullopt;
}

// MP4 and QuickTime: the first track header with a picture size, turned by
// its matrix when that is a quarter turn.
std::optional<MediaSize> Mp4Size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(8);
  // Boxes of the top level, then moov's and trak's children.
  const auto findChildren = [&](auto&& self, uint64_t from, uint64_t to, int depth) -> std::optional<MediaSize> {
    uint64_t at = from;
    while (at + 8 <= to) {
      in.seekg(static_cast<std::streamoff>(at));
      if (!in.read(reinterpret_cast<char*>(head.data()), 8)) return std::nullopt;
      const Bytes r(head, true);
      uint64_t size = r.U32(0);
      uint64_t body = at + 8;
      if (size == 1) {
        std::vector<uint8_t> large(8);
        if (!in.read(reinterpret_cast<char*>(large.data()), 8)) return std::nullopt;
        const Bytes l(large, true);
        size = uint64_t{l.U32(0)} << 32 | l.U32(4);
        body += 8;
      } else if (size == 0) {
        size = to - at;
      }
      if (size < 8 || size > to - at) return std::nullopt;
      const std::string type(reinterpret_cast<const char*>(&head[4]), 4);
      if ((type == "moov" || type == "trak") && depth < 2) {
        if (auto found = self(self, body, at + size, depth + 1)) return found;
      } else if (type == "tkhd" && size >= 92) {
        std::vector<uint8_t> box(static_cast<size_t>(std::min<uint64_t>(size - 8, 104)));
        in.seekg(static_cast<std::streamoff>(body));
        if (!in.read(reinterpret_cast<char*>(box.data()), static_cast<std::streamsize>(box.size())))
          return std::nullopt;
        const Bytes t(box, true);
        const uint64_t matrix = box[0] == 1 ? 52 : 40;
        const uint64_t sizeAt = matrix + 36;
        if (t.Has(sizeAt, 8)) {
          const int64_t w = t.U32(sizeAt) >> 16, h = t.U32(sizeAt + 4) >> 16;
          const bool quarter = t.U32(matrix) == 0 && t.U32(matrix + 16) == 0;
          if (w > 0 && h > 0) return quarter ? MediaSize{h, w} : MediaSize{w, h};
        }
      }
      at += size;
    }
    return std::nullopt;
  };
  std::error_code ec;
  const uint64_t fileSize = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return findChildren(findChildren, 0, fileSize, 0);
}

}  // namespace

std::optional<MediaSize> ShownSize(const fs::path& input) {
  const std::vector<uint8_t> b = Head(input, 1 << 16);
  if (StartsWith(b, "\x89PNG\r\n\x1a\n", 8) && b.size() >= 24) {
    const Bytes r(b, true);
    return Oriented(r.U32(16), r.U32(20), 0);
  }
  if (StartsWith(b, "\xff\xd8\xff", 3)) return JpegSize(b);
  if (StartsWith(b, "BM", 2) && b.size() >= 26) {
    const Bytes r(b, false);
    const auto h = static_cast<int32_t>(r.U32(22));
    return Oriented(static_cast<int32_t>(r.U32(18)), h < 0 ? -int64_t{h} : h, 0);
  }
  if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4)) {
    int64_t w = 0, h = 0;
    int orientation = 0;
    ReadTiffDirectory(b, 0, w, h, orientation);
    return Oriented(w, h, orientation);
  }
  if (b.size() >= 8 && std::memcmp(&b[4], "ftyp", 4) == 0) return Mp4Size(input);
  return std::nullopt;
}

}  // namespace gifconv
