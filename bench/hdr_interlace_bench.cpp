// Times the two frame filters of the video reader on a real clip, per frame:
//
//   hdr_interlace_bench tonemap CLIP      HDR (PQ or HLG) frames to SDR BGRA
//   hdr_interlace_bench deinterlace CLIP  interlaced frames through bwdif
//
// The clip is decoded on one thread; only the filter's own work is timed
// (the decoding around it is not). Prints "name microseconds-per-frame
// frames". bench/hdr_interlace_bench.sh compares it with FFmpeg's filters.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/linux/deinterlacer.h"
#include "platform/linux/ffmpeg_handles.h"
#include "platform/linux/hdr_frame_mapper.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace gifapi::platform;

// Demuxes and decodes the best video stream of a clip, one frame per call. Open must have returned
// true before Next is called. Once draining is set it stays set, so a decoder goes through its
// clip once.
struct Decoder {
  FormatPtr format;
  CodecPtr codec;
  PacketPtr packet{av_packet_alloc()};
  int stream = -1;
  bool draining = false;

  bool Open(const char* path) {
    // The context goes into the owning handle as soon as the input is open, so each later return
    // of false still releases it. When opening itself fails, FFmpeg frees the context.
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path, nullptr, nullptr) < 0) return false;
    format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return false;
    stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    const AVCodecParameters* par = raw->streams[stream]->codecpar;
    codec.reset(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0) return false;
    // Takes effect only if set before avcodec_open2.
    codec->thread_count = 1;
    return avcodec_open2(codec.get(), nullptr, nullptr) >= 0;
  }

  // Asks the decoder for a frame first and feeds it a packet only when it has none, because one
  // packet may yield no frame or several.
  bool Next(AVFrame& frame) {
    for (;;) {
      const int got = avcodec_receive_frame(codec.get(), &frame);
      if (got == 0) return true;
      if (got == AVERROR_EOF) return false;
      // After the flush no packet can follow, so anything but a frame ends the clip.
      if (draining) return false;
      if (av_read_frame(format.get(), packet.get()) < 0) {
        draining = true;
        // A null packet starts the flush. The loop then collects the frames the decoder still
        // holds back, such as those delayed by reordering.
        avcodec_send_packet(codec.get(), nullptr);
        continue;
      }
      // Packets of other streams are dropped, but each packet read is unreferenced, since the same
      // packet object is filled again next time.
      if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());
      av_packet_unref(packet.get());
    }
  }
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Returns the exit status: 1 if the clip does not open, a frame has no HDR transfer, a mapping
// fails or no frame was decoded.
int ToneMap(const char* path) {
  Decoder d;
  if (!d.Open(path)) return 1;
  FramePtr frame(av_frame_alloc());
  HdrFrameMapper mapper;
  std::vector<uint8_t> bgra;
  Clock::duration spent{};
  int frames = 0;
  while (d.Next(*frame)) {
    if (!HdrTransferOf(*frame)) return 1;
    const int64_t pitch = int64_t{frame->width} * 4;
    // Sized before the clock starts, so growing the buffer is not counted as mapping time.
    bgra.resize(static_cast<size_t>(pitch * frame->height));
    const auto start = Clock::now();
    if (!mapper.Map(*frame, frame->width, frame->height, bgra.data(), pitch).ok()) return 1;
    spent += Clock::now() - start;
    ++frames;
    av_frame_unref(frame.get());
  }
  // The divisor is at least 1, so a clip without frames prints 0.0 and does not divide by zero.
  std::printf("tonemap %.1f %d\n", Micros(spent) / std::max(frames, 1), frames);
  return frames > 0 ? 0 : 1;
}

// Pulls until the filter has nothing ready, then gives it one decoded frame, or Finish when the
// clip has ended, and pulls again. The count is of frames that come out, not of frames pushed in.
int Deinterlace(const char* path) {
  Decoder d;
  if (!d.Open(path)) return 1;
  FramePtr frame(av_frame_alloc());
  Deinterlacer deinterlacer(d.format->streams[d.stream]->time_base, true, true);
  Clock::duration spent{};
  int frames = 0;
  for (;;) {
    // Pulls that yield nothing are timed too, as they are part of the filter's cost.
    auto start = Clock::now();
    bool got = deinterlacer.Pull(*frame);
    spent += Clock::now() - start;
    if (got) {
      ++frames;
      av_frame_unref(frame.get());
      continue;
    }
    // Looked at only after an empty pull, so the frames released by Finish are still counted.
    if (deinterlacer.Drained()) break;
    const bool decoded = d.Next(*frame);
    start = Clock::now();
    if (decoded) {
      deinterlacer.Push(*frame);
    } else {
      deinterlacer.Finish();
    }
    spent += Clock::now() - start;
  }
  std::printf("deinterlace %.1f %d\n", Micros(spent) / std::max(frames, 1), frames);
  return frames > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "tonemap") == 0) return ToneMap(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "deinterlace") == 0) return Deinterlace(argv[2]);
  std::fprintf(stderr, "usage: %s tonemap|deinterlace CLIP\n", argv[0]);
  return 2;
}
