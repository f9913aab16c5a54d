// Every other still-image format through FFmpeg (BMP in all its depths and
// compressions, GIF, ICO, WebP, PNM and the other image pipes): probe the
// bytes, demux one packet, decode one frame, convert it to B, G, R, A.

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/linux/input_file.h"
#include "platform/linux/ffmpeg_handles.h"
#include "platform/linux/image_format_decoders.h"
#include "platform/premultiply.h"

namespace gifapi::platform {
namespace {

constexpr int kProbeSize = 4096;
constexpr int kIoBufferSize = 64 * 1024;
// Image demuxers deliver the picture in the first packet or few; a file that
// has not produced one by then is not a still image.
constexpr int kMaxPackets = 16;

// Only still-image demuxers: FFmpeg would also open a video here, which is
// not an image file.
bool IsImageDemuxer(const AVInputFormat* format) {
  const std::string_view name = format->name;
  constexpr std::string_view suffix = "_pipe";
  return (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) || name == "gif" ||
         name == "ico";
}

const AVInputFormat* ProbeImageFormat(std::FILE* file) {
  uint8_t probe[kProbeSize + AVPROBE_PADDING_SIZE] = {};
  const size_t got = std::fread(probe, 1, kProbeSize, file);
  if (got == 0 || !SeekFile(file, 0, SEEK_SET)) return nullptr;
  // No file name: the format is found from the bytes alone.
  // A BMP's pixels can outscore its header in the probe (the rows of a
  // gradient pass for MPEG-TS packets); its signature settles it.
  if (got >= 2 && probe[0] == 'B' && probe[1] == 'M') return av_find_input_format("bmp_pipe");
  AVProbeData data{"", probe, static_cast<int>(got), nullptr};
  int score = 0;
  const AVInputFormat* format = av_probe_input_format3(&data, 1, &score);
  return format && IsImageDemuxer(format) ? format : nullptr;
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(opaque));
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekPacket(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<std::FILE*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const int64_t at = TellFile(file);
    if (at < 0 || !SeekFile(file, 0, SEEK_END)) return -1;
    const int64_t size = TellFile(file);
    SeekFile(file, at, SEEK_SET);
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (!SeekFile(file, offset, whence)) return -1;
  return TellFile(file);
}

struct IoDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
std::unique_ptr<AVIOContext, IoDeleter> OpenIo(std::FILE* file) {
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, 0, file, ReadPacket, nullptr, SeekPacket);
  if (!io) av_free(buffer);
  return std::unique_ptr<AVIOContext, IoDeleter>(io);
}

FormatPtr OpenDemuxer(AVIOContext* io, const AVInputFormat* format) {
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return nullptr;
  context->pb = io;
  context->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure avformat_open_input frees the context itself.
  if (avformat_open_input(&context, "", format, nullptr) < 0) return nullptr;
  return FormatPtr(context);
}

CodecPtr OpenDecoder(const AVCodecParameters* parameters) {
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return nullptr;
  CodecPtr context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), parameters) < 0) return nullptr;
  // FFmpeg checks its buffers with rows rounded up to its alignment, so a
  // lowered limit gets room for that; the picture itself is checked after.
  const int64_t limit = ImageDecoderPixelLimit();
  context->max_pixels = limit < kMaxPixelCount ? std::min(kMaxPixelCount, 4 * limit) : limit;
  context->thread_count = 1;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
  return context;
}

// The first picture of stream `stream`, or false.
bool DecodeFirstFrame(AVFormatContext* demuxer, int stream, AVCodecContext* decoder, AVFrame* frame) {
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  for (int packets = 0; packets < kMaxPackets;) {
    const int read = av_read_frame(demuxer, packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) return false;
    if (packet->stream_index != stream) {
      av_packet_unref(packet.get());
      continue;
    }
    ++packets;
    const int sent = avcodec_send_packet(decoder, packet.get());
    av_packet_unref(packet.get());
    if (sent < 0) return false;
    const int received = avcodec_receive_frame(decoder, frame);
    if (received == 0) return true;
    if (received != AVERROR(EAGAIN)) return false;
  }
  if (avcodec_send_packet(decoder, nullptr) < 0) return false;
  return avcodec_receive_frame(decoder, frame) == 0;
}

}  // namespace

bool FrameToBgra(const AVFrame* frame, ArgbBuffer& out) {
  const auto format = static_cast<AVPixelFormat>(frame->format);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  if (!descriptor) return false;
  // RGB, palette and grey sources take libswscale's direct converters, which
  // widen 5- and 6-bit fields by repeating their top bits (31 -> 255); its
  // accurate mode would shift them only (31 -> 248). YUV sources want the
  // accurate mode's rounding.
  const bool yuv =
      (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0 && descriptor->nb_components >= 3;
  const int flags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | (yuv ? SWS_ACCURATE_RND : 0);
  ScalerPtr scaler(sws_getContext(frame->width, frame->height, format, frame->width, frame->height, AV_PIX_FMT_BGRA,
                                  flags, nullptr, nullptr, nullptr));
  if (!scaler) return false;
  out = ArgbBuffer::Allocate(frame->width, frame->height);
  uint8_t* destination[4] = {reinterpret_cast<uint8_t*>(out.pixels.get()), nullptr, nullptr, nullptr};
  const int destinationStride[4] = {out.stride, 0, 0, 0};
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, destination, destinationStride) !=
      frame->height)
    return false;

  auto* bytes = reinterpret_cast<uint8_t*>(out.pixels.get());
  const size_t count = static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
  // Palettes carry alpha too. Formats without alpha (BGR0 and the like) may
  // leave their padding byte in the alpha position.
  if ((descriptor->flags & (AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL)) == 0) {
    for (size_t i = 0; i < count; ++i) bytes[i * 4 + 3] = 255;
  } else {
    PremultiplyBgra(bytes, count);
  }
  return true;
}

bool DecodeWithFfmpeg(std::FILE* file, ArgbBuffer& out) {
  const AVInputFormat* format = ProbeImageFormat(file);
  if (!format) return false;
  auto io = OpenIo(file);
  if (!io) return false;
  auto demuxer = OpenDemuxer(io.get(), format);
  if (!demuxer) return false;

  int stream = -1;
  for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
    if (demuxer->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      stream = static_cast<int>(i);
      break;
    }
  }
  if (stream < 0) return false;
  auto decoder = OpenDecoder(demuxer->streams[stream]->codecpar);
  if (!decoder) return false;
  FramePtr frame(av_frame_alloc());
  if (!frame || !DecodeFirstFrame(demuxer.get(), stream, decoder.get(), frame.get())) return false;
  if ((frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0) return false;
  if (!ImageSizeIsAllowed(frame->width, frame->height)) return false;
  return FrameToBgra(frame.get(), out);
}

}  // namespace gifapi::platform
