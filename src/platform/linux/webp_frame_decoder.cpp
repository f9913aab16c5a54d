#include "platform/linux/webp_frame_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/linux/image_format_decoders.h"
#include "platform/linux/input_file.h"

namespace gifapi::platform {
namespace {

constexpr uint8_t kAlphaFlag = 0x10;

uint8_t* PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  return at + 4;
}

uint8_t* PutLe24(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 3; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  return at + 3;
}

uint8_t* PutChunkHeader(uint8_t* at, const char* tag, uint32_t size) {
  std::memcpy(at, tag, 4);
  return PutLe32(at + 4, size);
}

// A chunk with its header and the pad byte after an odd payload.
int64_t ChunkBytes(uint32_t payload) { return 8 + int64_t{payload} + (payload & 1); }

}  // namespace

Status WebpFrameDecoder::Open(int64_t maxPixels) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WEBP);
  if (!codec) return Status(ErrorCode::kUnsupported, "this build cannot decode WebP pictures");
  decoder_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!decoder_ || !packet_ || !frame_) return Status(ErrorCode::kOutOfMemory, "out of memory");
  // FFmpeg checks its buffers with rows rounded up to its alignment, so a
  // lowered limit gets room for that; the frame's size is checked after.
  decoder_->max_pixels = maxPixels < kMaxPixelCount ? std::min(kMaxPixelCount, 4 * maxPixels) : maxPixels;
  decoder_->thread_count = 1;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return Status(ErrorCode::kOutOfMemory, "out of memory");
  return Status::Ok();
}

// RIFF, WEBP, then for a lossy picture with alpha a VP8X header announcing
// it and the ALPH chunk, then the picture's own chunk, payloads as the file
// holds them.
bool WebpFrameDecoder::Wrap(std::FILE* file, const WebpFrame& frame) {
  const bool alpha = frame.alpha.size > 0;
  int64_t body = 4 + ChunkBytes(frame.picture.size);
  if (alpha) body += ChunkBytes(10) + ChunkBytes(frame.alpha.size);
  if (body > int64_t{UINT32_MAX} - 8 || 8 + body > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  av_packet_unref(packet_.get());
  if (av_new_packet(packet_.get(), static_cast<int>(8 + body)) < 0) return false;
  std::memset(packet_->data, 0, static_cast<size_t>(packet_->size));
  uint8_t* at = PutChunkHeader(packet_->data, "RIFF", static_cast<uint32_t>(body));
  std::memcpy(at, "WEBP", 4);
  at += 4;
  const auto copy = [&](const FileSpan& span) {
    if (!SeekFile(file, span.offset, SEEK_SET) || std::fread(at, 1, span.size, file) != span.size) return false;
    at += span.size + (span.size & 1);
    return true;
  };
  if (alpha) {
    at = PutChunkHeader(at, "VP8X", 10);
    *at = kAlphaFlag;
    at = PutLe24(PutLe24(at + 4, frame.width - 1), frame.height - 1);
    at = PutChunkHeader(at, "ALPH", frame.alpha.size);
    if (!copy(frame.alpha)) return false;
  }
  at = PutChunkHeader(at, frame.lossless ? "VP8L" : "VP8 ", frame.picture.size);
  return copy(frame.picture);
}

bool WebpFrameDecoder::Decode(std::FILE* file, const WebpFrame& frame, ArgbBuffer& out) {
  if (!decoder_ || !Wrap(file, frame)) return false;
  const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
  av_packet_unref(packet_.get());
  if (sent < 0) return false;
  av_frame_unref(frame_.get());
  if (avcodec_receive_frame(decoder_.get(), frame_.get()) < 0) return false;
  const AVFrame& f = *frame_;
  if ((f.flags & AV_FRAME_FLAG_CORRUPT) != 0 || f.decode_error_flags != 0 || f.width != static_cast<int>(frame.width) ||
      f.height != static_cast<int>(frame.height))
    return false;
  const bool converted = FrameToBgra(frame_.get(), out);
  av_frame_unref(frame_.get());
  return converted;
}

}  // namespace gifapi::platform
