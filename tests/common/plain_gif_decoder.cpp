/*
 * Parses a GIF stream block by block: header, optional global colour table, then extensions and
 * images until the trailer, which is the one successful end. ByteReader keeps the read position
 * and leaves bounds checks on single bytes and words to its callers. Each image's sub-blocks are
 * joined, unpacked by DecodeLzw into palette indices and, when interlaced, put in row order by
 * Deinterlace. A graphic control block is held back until the next image takes it.
 */
#include "common/plain_gif_decoder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace gifapi::test {

namespace {

// Holds a reference, so the bytes must outlive the reader. Byte and Word do not check the end;
// callers ask Has first. SubBlocks and ColorTable check for themselves.
class ByteReader {
 public:
  explicit ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Has(size_t n) const { return pos_ + n <= bytes_.size(); }
  uint8_t Byte() { return bytes_[pos_++]; }
  int Word() {
    // The low byte is read in a statement of its own, since the operands of | have no fixed order
    // of evaluation.
    const int lo = Byte();
    return lo | Byte() << 8;
  }
  // The data sub-blocks up to their terminator, joined; false when cut short.
  bool SubBlocks(std::vector<uint8_t>& out) {
    for (;;) {
      if (!Has(1)) return false;
      const size_t n = Byte();
      if (n == 0) return true;
      if (!Has(n)) return false;
      // The copy starts at pos_, so the position moves on only after it.
      out.insert(out.end(), bytes_.begin() + static_cast<ptrdiff_t>(pos_),
                 bytes_.begin() + static_cast<ptrdiff_t>(pos_ + n));
      pos_ += n;
    }
  }
  bool ColorTable(int count, std::vector<GifRgb>& out) {
    if (!Has(static_cast<size_t>(count) * 3)) return false;
    for (int i = 0; i < count; ++i) {
      // Declarators are initialised left to right, so the three reads keep the file's order of
      // red, green, blue.
      const uint8_t r = Byte(), g = Byte(), b = Byte();
      out.push_back({r, g, b});
    }
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

// Variable-width LZW, codes packed from the least significant bit.
bool DecodeLzw(const std::vector<uint8_t>& data, int minCodeSize, size_t pixelCount, std::vector<uint8_t>& out) {
  if (minCodeSize < 2 || minCodeSize > 8) return false;
  constexpr int kMaxCodes = 4096;
  std::array<uint16_t, kMaxCodes> prefix{};
  std::array<uint8_t, kMaxCodes> suffix{};
  std::vector<uint8_t> stack;
  // With a minimum code size of 2, clear is 4, end is 5, the first free entry is 6 and codes start
  // 3 bits wide.
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  for (int i = 0; i < clear; ++i) suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  int width = minCodeSize + 1;
  int next = clear + 2;
  // Minus one means no previous code: the next code must be a literal, and it adds no table entry.
  int old = -1;
  uint8_t first = 0;
  size_t bitPos = 0;
  const size_t bits = data.size() * 8;
  // Leftover bits too few for a whole code are ignored, and a missing end code is accepted if
  // enough pixels came out.
  while (bitPos + static_cast<size_t>(width) <= bits) {
    int code = 0;
    for (int k = 0; k < width; ++k, ++bitPos) code |= ((data[bitPos / 8] >> (bitPos % 8)) & 1) << k;
    if (code == clear) {
      width = minCodeSize + 1;
      next = clear + 2;
      old = -1;
      continue;
    }
    if (code == end) break;
    if (old < 0) {
      if (code >= clear) return false;
      first = static_cast<uint8_t>(code);
      out.push_back(first);
      old = code;
      continue;
    }
    const int in = code;
    stack.clear();
    // The code may name the entry about to be made: the old string plus its own first index. After
    // clear and 1, code 6 (minimum size 2) gives 1 1, so the pixels are 1 1 1.
    if (code == next) {
      stack.push_back(first);
      code = old;
    } else if (code > next) {
      return false;
    }
    // The chain runs from the last index to the first, so the stack is written out reversed. Each
    // prefix is an older code, so the walk ends at a literal.
    while (code >= clear) {
      stack.push_back(suffix[static_cast<size_t>(code)]);
      code = prefix[static_cast<size_t>(code)];
    }
    first = static_cast<uint8_t>(code);
    stack.push_back(first);
    out.insert(out.end(), stack.rbegin(), stack.rend());
    // A full table stays as it is until a clear code; codes still decode from it at 12 bits.
    if (next < kMaxCodes) {
      prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(old);
      suffix[static_cast<size_t>(next)] = first;
      ++next;
      if (next == 1 << width && width < 12) ++width;
    }
    old = in;
  }
  // Too few pixels fail, while surplus ones are cut off.
  if (out.size() < pixelCount) return false;
  out.resize(pixelCount);
  return true;
}

// Rows are stored in four passes. For a height of 8 they belong at 0, then 4, then 2 and 6, then
// 1, 3, 5 and 7, so stored row 1 lands at row 4. Needs exactly width * height indices.
std::vector<uint8_t> Deinterlace(const std::vector<uint8_t>& rows, int width, int height) {
  std::vector<uint8_t> out(rows.size());
  const size_t w = static_cast<size_t>(width);
  size_t source = 0;
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass], ++source) {
      std::copy_n(rows.begin() + static_cast<ptrdiff_t>(source * w), w, out.begin() + static_cast<ptrdiff_t>(y * w));
    }
  }
  return out;
}

}  // namespace

std::optional<GifImage> DecodeGifBytes(const std::vector<uint8_t>& bytes) {
  ByteReader in(bytes);
  if (!in.Has(13)) return std::nullopt;
  GifImage image;
  for (int i = 0; i < 6; ++i) image.version.push_back(static_cast<char>(in.Byte()));
  if (image.version != "GIF87a" && image.version != "GIF89a") return std::nullopt;
  image.width = in.Word();
  image.height = in.Word();
  const uint8_t packed = in.Byte();
  image.colorResolution = ((packed >> 4) & 7) + 1;
  image.background = in.Byte();
  in.Byte();  // aspect ratio
  // The low three bits give the table's size: 0 means 2 colours, 7 means 256.
  if ((packed & 0x80) && !in.ColorTable(2 << (packed & 7), image.globalColors)) return std::nullopt;

  GifFrame control;  // the graphic control block waiting for its image
  for (;;) {
    if (!in.Has(1)) return std::nullopt;
    const uint8_t introducer = in.Byte();
    if (introducer == 0x3B) return image;
    if (introducer == 0x21) {
      if (!in.Has(1)) return std::nullopt;
      const uint8_t label = in.Byte();
      std::vector<uint8_t> first;
      if (!in.Has(1)) return std::nullopt;
      const size_t n = in.Byte();
      if (!in.Has(n)) return std::nullopt;
      for (size_t i = 0; i < n; ++i) first.push_back(in.Byte());
      std::vector<uint8_t> rest;
      if (!in.SubBlocks(rest)) return std::nullopt;
      // Flags of 0x09, for example, give disposal 2 and a transparent index; delay bytes 10, 0
      // give 10.
      if (label == 0xF9 && first.size() == 4) {
        control.hasControl = true;
        for (size_t k = 0; k < 4; ++k) control.control[k] = first[k];
        control.delay = first[1] | first[2] << 8;
        control.disposal = (first[0] >> 2) & 7;
        // A second control block before the same image replaces the first, so an index left from
        // it must go.
        control.transparentIndex.reset();
        if (first[0] & 1) control.transparentIndex = first[3];
      } else if (label == 0xFF && std::string(first.begin(), first.end()) == "NETSCAPE2.0" && rest.size() >= 3 &&
                 rest[0] == 1) {
        // Data of 1, 5, 0 gives a loop count of 5, low byte first.
        image.loopCount = rest[1] | rest[2] << 8;
      }
      continue;
    }
    if (introducer != 0x2C || !in.Has(9)) return std::nullopt;
    GifFrame frame = control;
    // Cleared so that the control block applies to this one image and not to those after it.
    control = GifFrame{};
    frame.left = in.Word();
    frame.top = in.Word();
    frame.width = in.Word();
    frame.height = in.Word();
    const uint8_t flags = in.Byte();
    frame.interlaced = (flags & 0x40) != 0;
    if ((flags & 0x80) && !in.ColorTable(2 << (flags & 7), frame.localColors)) return std::nullopt;
    if (!in.Has(1)) return std::nullopt;
    const int minCodeSize = in.Byte();
    std::vector<uint8_t> data;
    // Joined before decoding because a code may straddle two sub-blocks.
    if (!in.SubBlocks(data)) return std::nullopt;
    // Widened before multiplying: 65535 * 65535 does not fit a 32-bit int.
    const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    if (!DecodeLzw(data, minCodeSize, count, frame.indices)) return std::nullopt;
    if (frame.interlaced) frame.indices = Deinterlace(frame.indices, frame.width, frame.height);
    image.frames.push_back(std::move(frame));
  }
}

}  // namespace gifapi::test
