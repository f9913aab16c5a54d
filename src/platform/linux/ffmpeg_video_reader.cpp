// The video reader over FFmpeg's libraries: demuxing with libavformat,
// decoding with libavcodec (its own threads), deinterlacing where the stream
// is interlaced, conversion in VideoFrameConverter. Every call returns on the
// calling thread.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/argb_buffer.h"
#include "common/time_units.h"
#include "platform/frame_timing.h"
#include "platform/linux/deinterlacer.h"
#include "platform/linux/ffmpeg_colour_fields.h"
#include "platform/linux/ffmpeg_handles.h"
#include "platform/linux/hdr_frame_mapper.h"
#include "platform/linux/video_frame_converter.h"
#include "platform/linux/video_subtype_rule.h"
#include "platform/linux/webp_animation_reader.h"
#include "platform/linux/input_file.h"
#include "platform/system_error.h"
#include "platform/utf.h"
#include "platform/video_reader.h"

extern "C" {
#include <libavutil/log.h>
}

namespace gifapi::platform {
namespace {

constexpr AVRational kHundredNanoseconds = {1, static_cast<int>(kTicksPerSecond)};

// Each frame thread holds frames of its own: the threads together may hold
// at most this many pixels, so that memory does not grow with the processor
// count (nor with a size that a small file merely claims).
constexpr int64_t kThreadedPixelBudget = kMaxPixelCount;
constexpr int kMaxDecoderThreads = 8;
// Each frame thread also keeps some frames' worth of buffers and tables of
// its own, which grow with the frame: large frames get no more threads than
// decode this many pixels at once, but never fewer than
// kMinLargeFrameThreads, the fewest that keep the decoder ahead of the
// conversion.
constexpr int64_t kDecoderPixelsInFlight = 12'000'000;
constexpr int kMinLargeFrameThreads = 5;

std::atomic<int> gMaxThreads{kMaxDecoderThreads};
std::atomic<int64_t> gMaxPixels{kMaxPixelCount};

struct DecoderBounds {
  int threads = 1;
  int64_t framePixels = kMaxPixelCount;
};

// Frames of a claimed size that fits the budget several times over get
// threads, each limited to its share; a frame above the share is then
// refused by the decoder before it is allocated. An unknown or large claim
// decodes on one thread with the whole limit.
DecoderBounds BoundsFor(int64_t claimedPixels) {
  const int64_t limit = std::min<int64_t>(gMaxPixels.load(), kMaxPixelCount);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int threads = std::min({cores, gMaxThreads.load(), kMaxDecoderThreads});
  if (claimedPixels <= 0) threads = 1;
  if (claimedPixels > 0) {
    const int64_t fit = std::max<int64_t>(kDecoderPixelsInFlight / claimedPixels, kMinLargeFrameThreads);
    threads = static_cast<int>(std::min<int64_t>(threads, fit));
  }
  while (threads > 1 && claimedPixels > kThreadedPixelBudget / threads) --threads;
  return {threads, threads > 1 ? std::min(limit, kThreadedPixelBudget / threads) : limit};
}

bool SubOverflows(int64_t a, int64_t b, int64_t& out) { return __builtin_sub_overflow(a, b, &out); }
bool AddOverflows(int64_t a, int64_t b, int64_t& out) { return __builtin_add_overflow(a, b, &out); }

bool ValidRate(AVRational r) { return r.num > 0 && r.den > 0; }

// The container's duration of the frame, in the stream's time base; 0 when none.
int64_t FrameDuration(const AVFrame& f) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
  return f.duration;
#else
  return f.pkt_duration;
#endif
}

Status NoSuchStream() { return Status(ErrorCode::kInvalidArgument, "no such stream"); }
Status RefusedSubtype() { return Status(ErrorCode::kUnsupported, "the decoder cannot deliver this format"); }
Status NoDuration() { return Status(ErrorCode::kUnsupported, "the stream gives no duration"); }

// An FFmpeg error while opening: a system error (AVERROR(errno)) keeps its
// reason; anything else means the file holds no video that can be decoded.
Status OpenFailure(int error, const std::u16string& path) {
  if (error < 0 && error > -4096) return ErrnoStatus(-error, ErrorCode::kInputUnreadable, path, "cannot be opened");
  return FileStatus(ErrorCode::kInputUnreadable, path, "not a video that can be decoded");
}

NativeFormat FormatOf(const AVFrame& f) {
  NativeFormat n{f.width, f.height, static_cast<AVPixelFormat>(f.format), ColourRangeOf(f), ColourMatrixOf(f)};
  n.hdr = HdrTransferOf(f).has_value();
  return n;
}

class FfmpegVideoReader final : public VideoReader {
 public:
  Status Open(const std::u16string& path);

  Status SetStreamSelection(uint32_t stream, bool selected) override;
  Status GetNativeMajorType(uint32_t stream, MajorType& major) override;
  Status SetOutputSubtype(uint32_t stream, VideoSubtype subtype) override;
  Status GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                          uint32_t& rateDenominator) override;
  Status GetDuration(int64_t& duration) override;
  Status ReadSample(SampleRead& read) override;
  void DeferBuffers() override { deferBuffers_ = true; }
  void FetchBuffer(SampleRead& read) override;
  Status SetCurrentPosition(int64_t time) override;
  Orientation GetOrientation() const override { return orientation_; }

 private:
  bool IsVideo(uint32_t stream) const {
    return stream == kFirstVideoStream || stream == static_cast<uint32_t>(videoIndex_);
  }
  bool IsStream(uint32_t stream) const { return stream < format_->nb_streams; }
  bool DecodeNext();
  bool DecodeInto(AVFrame& frame);
  bool DecodeFrame(AVFrame& frame);
  const AVFrame* LookAhead();
  FrameStamp Stamp(const AVFrame& f) const;
  void Timing(SampleRead& read);
  int64_t Relative(int64_t pts, bool& valid) const;

  FormatPtr format_;
  CodecPtr decoder_;
  PacketPtr packet_;
  FramePtr frame_;
  // The frame after frame_, decoded early for its presentation time, which
  // ends frame_.
  FramePtr next_;
  bool lookedAhead_ = false;
  bool nextPending_ = false;
  FrameClock clock_;
  // Set for an interlaced stream: decoded frames go through it.
  std::unique_ptr<Deinterlacer> deinterlacer_;
  VideoFrameConverter converter_;
  int videoIndex_ = -1;
  AVRational timeBase_ = {1, 1};
  AVRational rate_ = {0, 1};
  int64_t startTime_ = 0;  // stream time base
  int outWidth_ = 0;
  int outHeight_ = 0;
  NativeFormat native_;
  VideoSubtype subtype_ = VideoSubtype::None;
  bool selected_ = true;
  bool pending_ = false;  // frame_ holds a decoded frame not yet handed over
  bool deferBuffers_ = false;
  bool fetchable_ = false;  // frame_ holds the sample last handed over, not yet converted
  bool inputDone_ = false;
  bool ended_ = false;
  Orientation orientation_;
};

// The stream's display matrix (a phone's rotation), when it has one.
Orientation OrientationOf(const AVStream& stream) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
  const AVPacketSideData* side = av_packet_side_data_get(
      stream.codecpar->coded_side_data, stream.codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
  const uint8_t* data = side ? side->data : nullptr;
  const size_t size = side ? side->size : 0;
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
  if (!data || size < 9 * sizeof(int32_t)) return {};
  int32_t matrix[9];
  std::memcpy(matrix, data, sizeof matrix);
  return Orientation::FromDisplayMatrix(matrix);
}

Status FfmpegVideoReader::Open(const std::u16string& path) {
  // A FIFO or a device would block in the open, before any checkpoint.
  GIFAPI_RETURN_IF_ERROR(CheckRegularInput(path));
  // "file:" keeps names with a colon from being taken as a protocol, and the
  // white list keeps playlists inside a file from reaching the network.
  const std::string url = "file:" + Utf16ToUtf8(path);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw = nullptr;
  const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return OpenFailure(opened, path);
  format_.reset(raw);
  {
    // The probing decoders get the same bounds as the real one: one thread,
    // no frame above the limit.
    const std::string maxPixels = std::to_string(std::min<int64_t>(gMaxPixels.load(), kMaxPixelCount));
    std::vector<AVDictionary*> probing(format_->nb_streams, nullptr);
    for (AVDictionary*& d : probing) {
      av_dict_set(&d, "threads", "1", 0);
      av_dict_set(&d, "max_pixels", maxPixels.c_str(), 0);
    }
    const int found = avformat_find_stream_info(format_.get(), probing.empty() ? nullptr : probing.data());
    for (AVDictionary*& d : probing) av_dict_free(&d);
    if (found < 0) return OpenFailure(found, path);
  }

  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    const AVStream* s = format_->streams[i];
    if (videoIndex_ < 0 && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
      videoIndex_ = static_cast<int>(i);
  }
  if (videoIndex_ < 0) return FileStatus(ErrorCode::kInputUnreadable, path, "holds no video stream");
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (static_cast<int>(i) != videoIndex_) format_->streams[i]->discard = AVDISCARD_ALL;

  AVStream* stream = format_->streams[videoIndex_];
  const AVCodecParameters* par = stream->codecpar;
  // A claimed size above the limit is refused before anything is decoded.
  if ((par->width > 0 || par->height > 0) &&
      (!SizeIsAllowed(par->width, par->height) || int64_t{par->width} * par->height > gMaxPixels.load()))
    return FileStatus(ErrorCode::kTooLarge, path, "its frames are too large");
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return FileStatus(ErrorCode::kInputUnreadable, path, "its video is in a format this build cannot decode");
  decoder_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  next_.reset(av_frame_alloc());
  if (!decoder_ || !packet_ || !frame_ || !next_) return Status(ErrorCode::kOutOfMemory, "out of memory");
  if (const int copied = avcodec_parameters_to_context(decoder_.get(), par); copied < 0)
    return OpenFailure(copied, path);
  decoder_->pkt_timebase = stream->time_base;
  const DecoderBounds bounds = BoundsFor(int64_t{par->width} * par->height);
  decoder_->thread_count = bounds.threads;
  decoder_->max_pixels = bounds.framePixels;
  if (const int started = avcodec_open2(decoder_.get(), codec, nullptr); started < 0) return OpenFailure(started, path);

  timeBase_ = stream->time_base;
  if (!ValidRate(timeBase_)) return FileStatus(ErrorCode::kInputUnreadable, path, "has no usable time base");
  rate_ = ValidRate(stream->avg_frame_rate) ? stream->avg_frame_rate
          : ValidRate(stream->r_frame_rate) ? stream->r_frame_rate
                                            : AVRational{0, 1};
  clock_ =
      FrameClock(ValidRate(rate_) ? std::optional(av_rescale(kTicksPerSecond, rate_.den, rate_.num)) : std::nullopt,
                 [timeBase = timeBase_](int64_t units) { return av_rescale_q(units, timeBase, kHundredNanoseconds); });
  orientation_ = OrientationOf(*stream);
  if (format_->start_time != AV_NOPTS_VALUE) startTime_ = av_rescale_q(format_->start_time, AV_TIME_BASE_Q, timeBase_);
  converter_.SetHdrStreamPeak(StreamPeakNits(*stream));

  // The first frame fixes the native format and the delivered frame size;
  // a stream that yields none holds no decodable video.
  if (!DecodeNext()) return FileStatus(ErrorCode::kInputUnreadable, path, "has no frame that can be decoded");
  // Interlaced when the decoder flags the first frame so, or the codec's
  // field order says so while the decoder flags nothing.
  bool topFirst = true;
  const bool flagged = FlaggedInterlaced(*frame_);
  if (flagged || FieldOrderInterlaced(*par, topFirst)) {
    deinterlacer_ = std::make_unique<Deinterlacer>(timeBase_, flagged, topFirst);
    deinterlacer_->Push(*frame_);
    pending_ = false;
    if (!DecodeNext()) return FileStatus(ErrorCode::kInputUnreadable, path, "has no frame that can be decoded");
  }
  native_ = FormatOf(*frame_);
  outWidth_ = frame_->width;
  outHeight_ = frame_->height;
  return Status::Ok();
}

bool FfmpegVideoReader::DecodeNext() {
  if (lookedAhead_) {
    lookedAhead_ = false;
    if (!nextPending_) return false;
    nextPending_ = false;
    av_frame_unref(frame_.get());
    std::swap(frame_, next_);
    pending_ = true;
    return true;
  }
  if (!DecodeInto(*frame_)) return false;
  pending_ = true;
  return true;
}

const AVFrame* FfmpegVideoReader::LookAhead() {
  if (!lookedAhead_) {
    lookedAhead_ = true;
    nextPending_ = DecodeInto(*next_);
  }
  return nextPending_ ? next_.get() : nullptr;
}

bool FfmpegVideoReader::DecodeInto(AVFrame& frame) {
  if (!deinterlacer_) return DecodeFrame(frame);
  for (;;) {
    if (deinterlacer_->Pull(frame)) return true;
    if (deinterlacer_->Drained()) return false;
    if (DecodeFrame(frame)) {
      deinterlacer_->Push(frame);
    } else {
      deinterlacer_->Finish();
    }
  }
}

bool FfmpegVideoReader::DecodeFrame(AVFrame& frame) {
  // A damaged frame while draining is skipped like any other; the bound keeps
  // a decoder that keeps failing from holding the read forever.
  int drainErrors = 0;
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), &frame);
    if (received == 0) {
      if (SizeIsAllowed(frame.width, frame.height)) return true;
      av_frame_unref(&frame);
      continue;
    }
    if (received == AVERROR_EOF) return false;
    if (inputDone_) {
      if (received == AVERROR(EAGAIN) || ++drainErrors > 64) return false;
      continue;
    }
    // Any other decoding error drops that frame; more input may follow.
    const int got = av_read_frame(format_.get(), packet_.get());
    if (got < 0) {
      // End of file, or a damaged or truncated one: what was read so far is
      // the stream. Drain the decoder of the frames it still holds.
      inputDone_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index == videoIndex_) avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
  }
}

int64_t FfmpegVideoReader::Relative(int64_t pts, bool& valid) const {
  int64_t relative = 0;
  valid = pts != AV_NOPTS_VALUE && !SubOverflows(pts, startTime_, relative);
  return relative;
}

FrameStamp FfmpegVideoReader::Stamp(const AVFrame& f) const {
  FrameStamp stamp;
  stamp.time = Relative(f.best_effort_timestamp, stamp.hasTime);
  stamp.duration = FrameDuration(f);
  return stamp;
}

void FfmpegVideoReader::Timing(SampleRead& read) {
  const AVFrame* ahead = LookAhead();
  const FrameStamp next = ahead ? Stamp(*ahead) : FrameStamp{};
  clock_.Place(Stamp(*frame_), ahead ? &next : nullptr, read);
}

Status FfmpegVideoReader::SetStreamSelection(uint32_t stream, bool selected) {
  if (stream == kAllStreams || IsVideo(stream)) {
    selected_ = selected;
    return Status::Ok();
  }
  // Other streams are never decoded; selecting them changes nothing.
  return IsStream(stream) ? Status::Ok() : NoSuchStream();
}

Status FfmpegVideoReader::GetNativeMajorType(uint32_t stream, MajorType& major) {
  if (IsVideo(stream)) {
    major = MajorType::Video;
    return Status::Ok();
  }
  if (!IsStream(stream)) return NoSuchStream();
  const AVStream* s = format_->streams[stream];
  const AVMediaType type = s->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
    major = MajorType::Video;
  else if (type == AVMEDIA_TYPE_AUDIO)
    major = MajorType::Audio;
  else
    major = MajorType::Other;
  return Status::Ok();
}

Status FfmpegVideoReader::SetOutputSubtype(uint32_t stream, VideoSubtype subtype) {
  if (!IsVideo(stream)) return IsStream(stream) ? RefusedSubtype() : NoSuchStream();
  if (!SubtypeAccepted(native_, outWidth_, outHeight_, subtype)) return RefusedSubtype();
  subtype_ = subtype;
  return Status::Ok();
}

Status FfmpegVideoReader::GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                                           uint32_t& rateDenominator) {
  width = static_cast<uint32_t>(outWidth_);
  height = static_cast<uint32_t>(outHeight_);
  rateNumerator = static_cast<uint32_t>(rate_.num);
  rateDenominator = static_cast<uint32_t>(rate_.den);
  return Status::Ok();
}

Status FfmpegVideoReader::GetDuration(int64_t& duration) {
  const int64_t d = format_->duration;
  if (d == AV_NOPTS_VALUE || d < 0 || d > std::numeric_limits<int64_t>::max() / 10) return NoDuration();
  duration = d * 10;  // microseconds to 100-ns units
  return Status::Ok();
}

Status FfmpegVideoReader::SetCurrentPosition(int64_t time) {
  const Status cannot(ErrorCode::kUnsupported, "the video cannot be read from that time");
  if (!decoder_ || time < 0) return cannot;
  int64_t target = 0;
  if (AddOverflows(av_rescale_q(time, kHundredNanoseconds, timeBase_), startTime_, target)) return cannot;
  // The key frame at or before the time; the frames decoded from it up to
  // the time come first, for the caller to pass over.
  if (av_seek_frame(format_.get(), videoIndex_, target, AVSEEK_FLAG_BACKWARD) < 0) return cannot;
  avcodec_flush_buffers(decoder_.get());
  if (deinterlacer_) deinterlacer_->Reset();
  av_frame_unref(frame_.get());
  av_frame_unref(next_.get());
  fetchable_ = false;
  lookedAhead_ = false;
  nextPending_ = false;
  pending_ = false;
  inputDone_ = false;
  ended_ = false;
  clock_.ResumeAt(time);
  return Status::Ok();
}

Status FfmpegVideoReader::ReadSample(SampleRead& read) {
  read = SampleRead{};
  if (fetchable_) {
    // The last sample's buffer was not asked for.
    fetchable_ = false;
    av_frame_unref(frame_.get());
  }
  read.streamIndex = static_cast<uint32_t>(videoIndex_);
  if (!selected_ || subtype_ == VideoSubtype::None) {
    return Status(ErrorCode::kInvalidArgument, "no stream selected or no output format agreed");
  }
  if (!pending_ && (ended_ || !DecodeNext())) {
    if (!ended_) {
      // Nothing more comes: the decoder's threads and frame pools and the
      // last converted frame go now, not with the reader, so that they do
      // not add to the palette search and the encoding that follow.
      decoder_.reset();
      deinterlacer_.reset();
      converter_ = VideoFrameConverter();
    }
    ended_ = true;
    read.flags = kFlagEndOfStream;
    read.time = clock_.NextTime();
    return Status::Ok();
  }
  const NativeFormat native = FormatOf(*frame_);
  if (!(native == native_)) {
    // Reported without the frame, so that the frame goes out in the subtype
    // agreed again for the new format.
    native_ = native;
    read.flags = kFlagNativeTypeChanged;
    Timing(read);
    clock_.ResumeAt(read.time);
    read.durationStatus = Status::Ok();
    read.duration = 0;
    return Status::Ok();
  }
  pending_ = false;
  read.hasSample = true;
  Timing(read);
  read.bufferStatus = converter_.Prepare(*frame_, subtype_, outWidth_, outHeight_);
  read.bufferDeferred = deferBuffers_;
  fetchable_ = read.bufferStatus.ok();
  if (!deferBuffers_) FetchBuffer(read);
  return Status::Ok();
}

void FfmpegVideoReader::FetchBuffer(SampleRead& read) {
  if (!fetchable_) return;
  fetchable_ = false;
  read.bufferStatus = converter_.Convert(*frame_, subtype_, outWidth_, outHeight_, read.buffer);
  av_frame_unref(frame_.get());
}

}  // namespace

void SetVideoDecoderLimits(int maxThreads, int64_t maxPixels) {
  gMaxThreads = std::clamp(maxThreads, 1, kMaxDecoderThreads);
  gMaxPixels = std::clamp<int64_t>(maxPixels, 1, kMaxPixelCount);
}

Status CreateVideoReader(const std::u16string& path, std::unique_ptr<VideoReader>& reader) {
  // The library start-up quietens FFmpeg too; a reader made on its own (tests,
  // fuzzing) must not print either.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  reader.reset();
  // FFmpeg reads still WebP pictures only; animations go through their own reader.
  if (IsWebpFile(path)) return OpenWebpVideo(path, std::min<int64_t>(gMaxPixels.load(), kMaxPixelCount), reader);
  auto r = std::make_unique<FfmpegVideoReader>();
  GIFAPI_RETURN_IF_ERROR(r->Open(path));
  reader = std::move(r);
  return Status::Ok();
}

}  // namespace gifapi::platform
