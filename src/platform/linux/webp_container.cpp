/*
 * Finds the frames of a WebP file by walking its RIFF chunks, giving out the file spans of the
 * bitstreams rather than their data. Open must come first: it settles the canvas, the limit end_
 * and the position of the first frame. Next then moves the cursor at_ forward one frame per call.
 * Still and animated files share ReadPicture, which looks for a bitstream within a given range.
 */
#include "platform/linux/webp_container.h"

#include "platform/linux/input_file.h"
#include "platform/system_error.h"

namespace gifapi::platform {
namespace {

// Packs the four characters in the byte order Le32 reads, so a tag from the file compares as one
// integer: "RIFF" becomes 0x46464952. The fifth array element is the terminator.
constexpr uint32_t Tag(const char (&name)[5]) {
  return uint32_t{static_cast<uint8_t>(name[0])} | uint32_t{static_cast<uint8_t>(name[1])} << 8 |
         uint32_t{static_cast<uint8_t>(name[2])} << 16 | uint32_t{static_cast<uint8_t>(name[3])} << 24;
}

constexpr uint32_t kRiff = Tag("RIFF");
constexpr uint32_t kWebp = Tag("WEBP");
constexpr uint32_t kVp8 = Tag("VP8 ");
constexpr uint32_t kVp8l = Tag("VP8L");
constexpr uint32_t kVp8x = Tag("VP8X");
constexpr uint32_t kAlph = Tag("ALPH");
constexpr uint32_t kAnim = Tag("ANIM");
constexpr uint32_t kAnmf = Tag("ANMF");

constexpr int64_t kChunkHeader = 8;
constexpr uint32_t kVp8xSize = 10;
constexpr uint32_t kAnimSize = 6;
constexpr uint32_t kAnmfHeader = 16;
constexpr uint8_t kAnimationFlag = 0x02;

uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le24(const uint8_t* p) { return Le16(p) | uint32_t{p[2]} << 16; }
uint32_t Le32(const uint8_t* p) { return Le24(p) | uint32_t{p[3]} << 24; }

// The picture size a VP8 key frame or a VP8L header gives; false when the
// bytes are neither.
bool PictureSize(const uint8_t* head, uint32_t size, bool lossless, uint32_t& width, uint32_t& height) {
  if (lossless) {
    if (size < 5 || head[0] != 0x2f) return false;
    // Two 14-bit fields hold width and height less one: 0x9C03F has 63 in the low bits and 39
    // above them, giving 64x40.
    const uint32_t bits = Le32(head + 1);
    width = (bits & 0x3fff) + 1;
    height = ((bits >> 14) & 0x3fff) + 1;
    return (bits >> 29) == 0;  // version
  }
  // A key frame (bit 0 clear), then the start code.
  if (size < 10 || (head[0] & 1) != 0 || head[3] != 0x9d || head[4] != 0x01 || head[5] != 0x2a) return false;
  // The top two bits of each field are a scaling hint, not part of the size. Unlike the lossless
  // fields these are not stored less one, so zero is possible.
  width = Le16(head + 6) & 0x3fff;
  height = Le16(head + 8) & 0x3fff;
  return true;
}

}  // namespace

bool WebpContainer::Read(int64_t at, void* out, size_t size) const {
  // Seeking each time makes a read independent of whoever used the handle before; a short read
  // counts as failure.
  return SeekFile(file_, at, SEEK_SET) && std::fread(out, 1, size, file_) == size;
}

// A chunk whose payload lies within [at, end). The pad byte after an odd
// payload may be missing at the very end.
bool WebpContainer::ReadChunk(int64_t at, int64_t end, Chunk& chunk) const {
  uint8_t header[kChunkHeader];
  if (end - at < kChunkHeader || !Read(at, header, sizeof header)) return false;
  chunk.tag = Le32(header);
  chunk.payload = {at + kChunkHeader, Le32(header + 4)};
  // Compares the claimed size with the room left, so a chunk that reaches beyond its enclosing
  // range is refused before its payload is used.
  if (chunk.payload.size > end - chunk.payload.offset) return false;
  // A 5-byte payload at offset 20 puts the next chunk at 26, or at 25 when the range ends there.
  chunk.next = std::min(end, chunk.payload.offset + chunk.payload.size + (chunk.payload.size & 1));
  return true;
}

Status WebpContainer::Damaged(const char* what) const {
  return FileStatus(ErrorCode::kInputUnreadable, path_, std::string("a damaged WebP file: ") + what);
}

Status WebpContainer::Open(std::FILE* file, const std::u16string& path) {
  file_ = file;
  path_ = path;
  canvas_ = {};
  uint8_t header[12];
  if (!Read(0, header, sizeof header) || Le32(header) != kRiff || Le32(header + 8) != kWebp)
    return FileStatus(ErrorCode::kInputUnreadable, path, "not a WebP file");
  if (!SeekFile(file_, 0, SEEK_END)) return FileStatus(ErrorCode::kInputUnreadable, path, "cannot be read");
  const int64_t fileSize = TellFile(file_);
  // The RIFF size leaves out its own 8-byte header. Taking the smaller value ignores bytes after
  // the RIFF data and keeps a truncated file from being read past its end.
  end_ = std::min<int64_t>(fileSize, kChunkHeader + Le32(header + 4));

  Chunk first;
  if (!ReadChunk(12, end_, first)) return Damaged("no picture");
  // Points back at the chunk header, because ReadPicture walks whole chunks and reads this one
  // again.
  firstFrame_ = at_ = first.payload.offset - kChunkHeader;
  if (first.tag == kVp8 || first.tag == kVp8l) {
    // A plain still picture: its own size is the canvas.
    WebpFrame frame;
    GIFAPI_RETURN_IF_ERROR(ReadPicture(firstFrame_, end_, frame));
    canvas_.width = frame.width;
    canvas_.height = frame.height;
    // Only a lossy picture can get here with a zero side.
    if (canvas_.width == 0 || canvas_.height == 0) return Damaged("an empty picture");
    return Status::Ok();
  }
  if (first.tag != kVp8x || first.payload.size < kVp8xSize) return Damaged("no picture");
  uint8_t vp8x[kVp8xSize];
  if (!Read(first.payload.offset, vp8x, sizeof vp8x)) return Damaged("no picture");
  canvas_.animated = (vp8x[0] & kAnimationFlag) != 0;
  // Sides are stored less one in 24 bits: 1919 means 1920, and zero cannot occur.
  canvas_.width = Le24(vp8x + 4) + 1;
  canvas_.height = Le24(vp8x + 7) + 1;
  // For an extended still file the picture is not looked for yet, so a missing one is reported by
  // Next.
  firstFrame_ = at_ = first.next;
  if (!canvas_.animated) return Status::Ok();

  // The animation's parameters come before its frames; the frames begin at
  // the first ANMF chunk.
  for (Chunk chunk; ReadChunk(at_, end_, chunk) && chunk.tag != kAnmf; at_ = chunk.next) {
    if (chunk.tag != kAnim) continue;
    uint8_t anim[kAnimSize];
    if (chunk.payload.size < kAnimSize || !Read(chunk.payload.offset, anim, sizeof anim))
      return Damaged("a short animation header");
    canvas_.background = Le32(anim);
    canvas_.loopCount = static_cast<uint16_t>(Le16(anim + 4));
  }
  firstFrame_ = at_;
  return Status::Ok();
}

// The optional ALPH chunk and the VP8 or VP8L bitstream of one picture among
// the chunks in [begin, end); other chunks are passed over.
Status WebpContainer::ReadPicture(int64_t begin, int64_t end, WebpFrame& frame) const {
  FileSpan alpha;
  for (Chunk chunk; ReadChunk(begin, end, chunk); begin = chunk.next) {
    // The first ALPH chunk with data wins, and it must precede the bitstream, since the search
    // ends there.
    if (chunk.tag == kAlph && alpha.size == 0) alpha = chunk.payload;
    if (chunk.tag != kVp8 && chunk.tag != kVp8l) continue;
    frame.lossless = chunk.tag == kVp8l;
    frame.picture = chunk.payload;
    // A lossless picture carries its own alpha.
    frame.alpha = frame.lossless ? FileSpan{} : alpha;
    uint8_t head[10] = {};
    // A payload may be shorter than the buffer; PictureSize gets the true count and refuses what
    // is too short.
    const uint32_t got = std::min<uint32_t>(chunk.payload.size, sizeof head);
    if (!Read(chunk.payload.offset, head, got) || !PictureSize(head, got, frame.lossless, frame.width, frame.height))
      return Damaged("a picture that is neither VP8 nor VP8L");
    return Status::Ok();
  }
  return Damaged("a frame without a picture");
}

Status WebpContainer::ReadAnimationFrame(const Chunk& chunk, WebpFrame& frame) const {
  uint8_t head[kAnmfHeader];
  if (chunk.payload.size < kAnmfHeader || !Read(chunk.payload.offset, head, sizeof head))
    return Damaged("a short frame header");
  // Offsets are stored halved, so frames start at even positions.
  frame.x = Le24(head) * 2;
  frame.y = Le24(head + 3) * 2;
  const uint32_t width = Le24(head + 6) + 1;
  const uint32_t height = Le24(head + 9) + 1;
  frame.durationMs = Le24(head + 12);
  // The flag means "do not blend", so a clear bit selects blending.
  frame.blend = (head[15] & 0x02) == 0;
  frame.dispose = (head[15] & 0x01) != 0;
  // Testing the offset first keeps the unsigned subtraction from wrapping. On a canvas 100 wide, x
  // = 90 leaves 10, so a width of 20 is refused. Drawing and clearing on the canvas rely on this
  // check.
  if (frame.x >= canvas_.width || width > canvas_.width - frame.x || frame.y >= canvas_.height ||
      height > canvas_.height - frame.y)
    return Damaged("a frame outside the canvas");
  const int64_t dataBegin = chunk.payload.offset + kAnmfHeader;
  GIFAPI_RETURN_IF_ERROR(ReadPicture(dataBegin, dataBegin + (chunk.payload.size - kAnmfHeader), frame));
  // ReadPicture filled in the bitstream's own size. It must match the header's, because the bounds
  // check above was made with the header's.
  if (frame.width != width || frame.height != height) return Damaged("a frame of another size than its picture");
  return Status::Ok();
}

Status WebpContainer::Next(WebpFrame& frame, bool& more) {
  frame = {};
  more = false;
  if (!canvas_.animated) {
    if (at_ >= end_) return Status::Ok();
    GIFAPI_RETURN_IF_ERROR(ReadPicture(at_, end_, frame));
    if (frame.width != canvas_.width || frame.height != canvas_.height)
      return Damaged("a picture of another size than its canvas");
    // Uses up the only picture, so the following call reports no more.
    at_ = end_;
    more = true;
    return Status::Ok();
  }
  // Chunks between the frames (metadata, unknown ones) are passed over.
  for (Chunk chunk; ReadChunk(at_, end_, chunk);) {
    // Moved on before the frame is parsed, so a later call never returns to this chunk.
    at_ = chunk.next;
    if (chunk.tag != kAnmf) continue;
    GIFAPI_RETURN_IF_ERROR(ReadAnimationFrame(chunk, frame));
    more = true;
    return Status::Ok();
  }
  // Reached at the end of the data or at a chunk that does not fit; both end the animation without
  // an error, and later calls find nothing more.
  at_ = end_;
  return Status::Ok();
}

}  // namespace gifapi::platform
