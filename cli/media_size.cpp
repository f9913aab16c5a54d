/*
 * Finds the size at which a picture or video is shown by reading headers, without decoding.
 * ShownSize loads the first 64 KiB, picks a parser by signature rather than by extension, and
 * gives nothing when no usable size turns up. The parsers work within that buffer except Mp4Size,
 * which reads the file itself because the moov box may lie behind the media data. Bytes answers 0
 * for a field beyond its buffer, and Oriented turns a zero side into no result, so a missing field
 * ends as an unknown size.
 */
#include "media_size.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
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

// Reads integers in the byte order chosen at construction. It keeps a reference, so the vector
// must outlive the reader.
class Bytes {
 public:
  Bytes(const std::vector<uint8_t>& b, bool big) : b_(b), big_(big) {}
  // Subtracting after the first test cannot wrap, while at + n could with an offset taken from the
  // file. With 10 bytes, at 8 and n 4 leave 2 >= 4, which is false.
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
    // Type 3 is a 16-bit value placed at the front of the 4-byte field. Read as 32 bits in a
    // big-endian file, 640 would come out as 640 << 16.
    const uint32_t value = type == 3 ? r.U16(e + 8) : r.U32(e + 8);
    if (tag == 256) w = value;
    if (tag == 257) h = value;
    if (tag == 274) orientation = static_cast<int>(value);
  }
}

// Orientations 5 to 8 include a quarter turn, so a 4000 by 3000 photo with orientation 6 gives
// 3000 by 4000. Other values, 0 for none included, keep the sides.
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
    // The orientation is kept until a frame header gives the size. The TIFF structure starts 10
    // bytes in: 2 for the marker, 2 for the length and 6 for the Exif signature.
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
  // Shared by all recursion levels. A nested call overwrites it, so size and type are copied out
  // before descending.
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
      // A size of 1 announces a 64-bit size after the type, making the header 16 bytes; 0 means
      // the box runs to the end of its parent.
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
      // moov opens at depth 0 and trak at depth 1, so tkhd is met at depth 2. The limit also
      // bounds the recursion on nested boxes.
      if ((type == "moov" || type == "trak") && depth < 2) {
        if (auto found = self(self, body, at + size, depth + 1)) return found;
      } else if (type == "tkhd" && size >= 92) {
        std::vector<uint8_t> box(static_cast<size_t>(std::min<uint64_t>(size - 8, 104)));
        in.seekg(static_cast<std::streamoff>(body));
        if (!in.read(reinterpret_cast<char*>(box.data()), static_cast<std::streamsize>(box.size())))
          return std::nullopt;
        const Bytes t(box, true);
        // Version 1 has 64-bit times, which push the matrix from 40 to 52. The matrix is nine
        // 4-byte entries, so the size sits 36 bytes on: at 76 in version 0, ending at 84, which is
        // the 92-byte minimum less the 8-byte box header.
        const uint64_t matrix = box[0] == 1 ? 52 : 40;
        const uint64_t sizeAt = matrix + 36;
        if (t.Has(sizeAt, 8)) {
          // Fixed point with 16 fraction bits: 0x07800000 gives 1920.
          const int64_t w = t.U32(sizeAt) >> 16, h = t.U32(sizeAt + 4) >> 16;
          // The first and fifth matrix entries are the cosine terms, both zero at 90 and 270
          // degrees.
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

// Matroska and WebM: the first track with a Video element, its PixelWidth
// and PixelHeight. Elements are an ID and a size, both variable-length.
class Ebml {
 public:
  explicit Ebml(const std::vector<uint8_t>& b) : b_(b) {}
  // The element at `at`: its ID (marker bit kept), where its body starts and
  // its size (to the end of the bytes when unknown or past them).
  bool Element(uint64_t at, uint32_t& id, uint64_t& body, uint64_t& size) const {
    int idLength = 0;
    if (!Vint(at, idLength, false, id)) return false;
    uint64_t length = 0;
    int sizeLength = 0;
    if (!Vint(at + idLength, sizeLength, true, length)) return false;
    body = at + idLength + sizeLength;
    // Both Vint calls proved their bytes present, so body cannot exceed the buffer and this cannot
    // wrap. Clamping matters because a Segment is usually longer than the 64 KiB loaded.
    const uint64_t rest = b_.size() - body;
    size = length > rest ? rest : length;
    return true;
  }
  // Does no bounds check itself: the range must come from Element, which clamps it. Bytes after
  // the eighth are ignored.
  uint64_t Uint(uint64_t at, uint64_t size) const {
    uint64_t value = 0;
    for (uint64_t i = 0; i < size && i < 8; ++i) value = value << 8 | b_[at + i];
    return value;
  }

 private:
  // The leading zero bits of the first byte give the length: 0x42 0x86 is two bytes long, read as
  // 0x4286 with the marker and 0x0286 without. A size with all value bits set means unknown and
  // becomes UINT64_MAX, which Element cuts to the remaining bytes.
  template <typename T>
  bool Vint(uint64_t at, int& length, bool dropMarker, T& value) const {
    // A zero byte has no marker bit, and the loop below relies on finding one.
    if (at >= b_.size() || b_[at] == 0) return false;
    length = 1;
    while (!(b_[at] & (0x80 >> (length - 1)))) ++length;
    if (length > static_cast<int>(sizeof(T)) || b_.size() - at < static_cast<uint64_t>(length)) return false;
    uint64_t v = dropMarker ? b_[at] & (0xFF >> length) : b_[at];
    bool allOnes = v == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
      v = v << 8 | b_[at + i];
      allOnes = allOnes && b_[at + i] == 0xFF;
    }
    value = static_cast<T>(dropMarker && allOnes ? UINT64_MAX : v);
    return true;
  }
  const std::vector<uint8_t>& b_;
};

std::optional<MediaSize> MatroskaSize(const std::vector<uint8_t>& b) {
  constexpr uint32_t kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kVideo = 0xE0;
  constexpr uint32_t kPixelWidth = 0xB0, kPixelHeight = 0xBA, kCluster = 0x1F43B675;
  const Ebml e(b);
  // Into the containers on the way to a track's picture size; past the rest.
  const auto walk = [&](auto&& self, uint64_t from, uint64_t to) -> std::optional<MediaSize> {
    // Local to one level, so a width and a height must come from the same parent element to make a
    // size.
    int64_t w = 0, h = 0;
    for (uint64_t at = from; at < to;) {
      uint32_t id = 0;
      uint64_t body = 0, size = 0;
      if (!e.Element(at, id, body, size) || id == kCluster) break;
      if (id == kSegment || id == kTracks || id == kTrackEntry || id == kVideo) {
        if (auto found = self(self, body, std::min<uint64_t>(body + size, to))) return found;
      } else if (id == kPixelWidth) {
        w = static_cast<int64_t>(e.Uint(body, size));
      } else if (id == kPixelHeight) {
        h = static_cast<int64_t>(e.Uint(body, size));
      }
      at = body + size;
    }
    // A level without both sides gives nothing, and the caller goes on to its next element.
    return Oriented(w, h, 0);
  };
  return walk(walk, 0, b.size());
}

// AVI: the main header's dwWidth and dwHeight.
std::optional<MediaSize> AviSize(const std::vector<uint8_t>& b) {
  static constexpr char kMain[] = "avih";
  // Searches for the tag instead of walking the lists. Starting at 12 needs at least 12 bytes,
  // which ShownSize checks before calling.
  const auto found = std::search(b.begin() + 12, b.end(), kMain, kMain + 4);
  const Bytes r(b, false);
  const auto at = static_cast<uint64_t>(found - b.begin()) + 8;
  if (found == b.end() || !r.Has(at, 40)) return std::nullopt;
  return Oriented(r.U32(at + 32), r.U32(at + 36), 0);
}

// ASF (.wmv): the first video stream's encoded picture size, from the
// stream properties objects in the header object.
std::optional<MediaSize> AsfSize(const std::vector<uint8_t>& b) {
  static constexpr uint8_t kStreamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  static constexpr uint8_t kVideoMedia[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                              0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
  const Bytes r(b, false);
  for (uint64_t at = 30; r.Has(at, 24);) {
    const uint64_t size = uint64_t{r.U32(at + 20)} << 32 | r.U32(at + 16);
    if (size < 24) break;
    // The 24-byte object header and 54 bytes of fixed fields come before the video data, which
    // opens with width and height: 24 + 54 = 78.
    if (std::memcmp(&b[at], kStreamProperties, 16) == 0 && r.Has(at, 86) &&
        std::memcmp(&b[at + 24], kVideoMedia, 16) == 0)
      return Oriented(r.U32(at + 78), r.U32(at + 82), 0);
    at += size;
  }
  return std::nullopt;
}

// HEIF stills (HEIC photos), whose ftyp names an image brand rather than a
// video's: the primary item's size (ispe), crop (clap) and quarter turns
// (irot).
bool IsHeifBrand(const std::vector<uint8_t>& b) {
  static constexpr char kBrands[][5] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
  return b.size() >= 12 && std::any_of(std::begin(kBrands), std::end(kBrands),
                                       [&](const char* brand) { return std::memcmp(&b[8], brand, 4) == 0; });
}

// Works in two passes: first the boxes yield the primary item's ID, the property list and the
// indices tied to that item, then those properties are applied in order to a running width and
// height.
std::optional<MediaSize> HeifSize(const std::vector<uint8_t>& b) {
  const Bytes r(b, true);
  struct Box {
    std::string type;
    uint64_t body = 0, end = 0;
  };
  // The boxes in [from, to); fewer when one is cut short.
  const auto children = [&](uint64_t from, uint64_t to) {
    std::vector<Box> boxes;
    for (uint64_t at = from; r.Has(at, 8) && at + 8 <= to;) {
      uint64_t size = r.U32(at), body = at + 8;
      if (size == 1) {
        size = uint64_t{r.U32(at + 8)} << 32 | r.U32(at + 12);
        body += 8;
      } else if (size == 0) {
        size = to - at;
      }
      if (size < body - at || size > to - at) break;
      boxes.push_back({std::string(reinterpret_cast<const char*>(&b[at + 4]), 4), body, at + size});
      at += size;
    }
    return boxes;
  };
  uint32_t primary = 0;
  std::vector<Box> properties;
  std::vector<uint32_t> associated;  // the primary's property indices, in order
  for (const Box& top : children(0, b.size())) {
    if (top.type != "meta") continue;
    // meta carries 4 bytes of version and flags ahead of its children.
    for (const Box& box : children(top.body + 4, top.end)) {
      if (box.type == "pitm" && r.Has(box.body, 1))
        primary = b[box.body] == 0 ? r.U16(box.body + 4) : r.U32(box.body + 4);
      if (box.type != "iprp") continue;
      for (const Box& part : children(box.body, box.end)) {
        if (part.type == "ipco") properties = children(part.body, part.end);
        if (part.type != "ipma" || !r.Has(part.body, 8)) continue;
        const bool longIds = b[part.body] >= 1, longIndices = (b[part.body + 3] & 1) != 0;
        uint64_t at = part.body + 8;
        for (uint32_t n = r.U32(part.body + 4); n > 0 && at < part.end; --n) {
          const uint32_t item = longIds ? r.U32(at) : r.U16(at);
          at += longIds ? 4 : 2;
          const uint32_t count = r.Has(at, 1) ? b[at] : 0;
          ++at;
          for (uint32_t i = 0; i < count && at < part.end; ++i, at += longIndices ? 2 : 1) {
            // The top bit marks a property as essential and is no part of the index: 0x83 means
            // property 3.
            const uint32_t index = longIndices ? r.U16(at) & 0x7FFF : (r.Has(at, 1) ? b[at] & 0x7F : 0);
            if (item == primary) associated.push_back(index);
          }
        }
      }
    }
  }
  const auto property = [&](uint32_t index) {
    // Indices start at 1; 0 stands for no property.
    return index >= 1 && index <= properties.size() ? &properties[index - 1] : nullptr;
  };
  // In listing order, as libheif reads them: its own writer lists a grid's
  // turn before the grid's (already turned) ispe.
  int64_t w = 0, h = 0;
  for (const uint32_t index : associated) {
    const Box* p = property(index);
    if (!p) continue;
    if (p->type == "ispe") w = r.U32(p->body + 4), h = r.U32(p->body + 8);
    // irot counts quarter turns, so an odd value swaps the sides.
    if (p->type == "irot" && r.Has(p->body, 1) && (b[p->body] & 1)) std::swap(w, h);
    if (p->type == "clap" && r.Has(p->body, 16)) {
      const uint32_t wn = r.U32(p->body), wd = r.U32(p->body + 4), hn = r.U32(p->body + 8), hd = r.U32(p->body + 12);
      // The crop is a pair of fractions rounded to the nearest pixel: 8063/2 becomes (8063 + 1) /
      // 2 = 4032.
      if (wd && hd) w = (wn + wd / 2) / wd, h = (hn + hd / 2) / hd;
    }
  }
  return Oriented(w, h, 0);
}

// WebP: the canvas of an extended file, else the picture of a lossy or
// lossless one.
std::optional<MediaSize> WebpSize(const std::vector<uint8_t>& b) {
  const Bytes r(b, false);
  const auto u24 = [&b](uint64_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16; };
  // Proves bytes 12 to 29 present. u24 has no check of its own, and the canvas height at 27 reads
  // up to byte 29.
  if (!r.Has(12, 18)) return std::nullopt;
  // Stored less one, so 1023 stands for 1024 pixels.
  if (std::memcmp(&b[12], "VP8X", 4) == 0) return Oriented(int64_t{u24(24)} + 1, int64_t{u24(27)} + 1, 0);
  if (std::memcmp(&b[12], "VP8 ", 4) == 0) return Oriented(r.U16(26) & 0x3FFF, r.U16(28) & 0x3FFF, 0);
  if (std::memcmp(&b[12], "VP8L", 4) == 0 && b[20] == 0x2F) {
    const uint32_t bits = r.U32(21);
    return Oriented(int64_t{bits & 0x3FFF} + 1, int64_t{bits >> 14 & 0x3FFF} + 1, 0);
  }
  return std::nullopt;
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
    // A negative height marks rows stored top down. It is widened before the sign change, as the
    // smallest int32_t has no positive counterpart.
    const auto h = static_cast<int32_t>(r.U32(22));
    return Oriented(static_cast<int32_t>(r.U32(18)), h < 0 ? -int64_t{h} : h, 0);
  }
  if (StartsWith(b, "II*\0", 4) || StartsWith(b, "MM\0*", 4)) {
    int64_t w = 0, h = 0;
    int orientation = 0;
    ReadTiffDirectory(b, 0, w, h, orientation);
    return Oriented(w, h, orientation);
  }
  if (b.size() >= 8 && std::memcmp(&b[4], "ftyp", 4) == 0) return IsHeifBrand(b) ? HeifSize(b) : Mp4Size(input);
  if ((StartsWith(b, "GIF87a", 6) || StartsWith(b, "GIF89a", 6)) && b.size() >= 10) {
    const Bytes r(b, false);
    return Oriented(r.U16(6), r.U16(8), 0);
  }
  if (StartsWith(b, "\x1a\x45\xdf\xa3", 4)) return MatroskaSize(b);
  if (StartsWith(b, "RIFF", 4) && b.size() >= 12 && std::memcmp(&b[8], "AVI ", 4) == 0) return AviSize(b);
  if (StartsWith(b, "RIFF", 4) && b.size() >= 12 && std::memcmp(&b[8], "WEBP", 4) == 0) return WebpSize(b);
  if (StartsWith(b, "\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8)) return AsfSize(b);
  return std::nullopt;
}

}  // namespace gifconv
