/*
 * Plays a WebP file as a one-stream video. Opening walks all frame headers for the count and total
 * time, rewinds, then composes the first frame on the canvas, where it stays pending. Each
 * ReadSample hands over the pending frame, or composes the next one first, and copies the canvas
 * into a separate buffer before applying the frame's disposal. Samples flow only once RGB32 has
 * been agreed and while the stream is selected.
 */
#include "platform/linux/webp_animation_reader.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>

#include "common/argb_buffer.h"
#include "common/time_units.h"
#include "platform/linux/input_file.h"
#include "platform/linux/webp_canvas.h"
#include "platform/linux/webp_container.h"
#include "platform/linux/webp_frame_decoder.h"
#include "platform/system_error.h"

namespace gifapi::platform {
namespace {

constexpr int64_t kTicksPerMs = kTicksPerSecond / 1000;
constexpr uint32_t kUntimedFrameMs = 100;

// Scan and Advance both time frames through this, so the reported duration and the time stamps
// agree: frames of 40, 0 and 60 ms add up to 200 ms.
uint32_t ShownMs(const WebpFrame& frame) { return frame.durationMs == 0 ? kUntimedFrameMs : frame.durationMs; }

// The single stream goes by two names, index 0 and the first-video constant. The all-streams
// constant is accepted by SetStreamSelection alone.
bool IsVideo(uint32_t stream) { return stream == kFirstVideoStream || stream == 0; }

Status NoSuchStream() { return Status(ErrorCode::kInvalidArgument, "no such stream"); }

// The container and the decoder work on the one handle held by file_. The container seeks before
// each of its reads, so it does not depend on where the decoder left the file position.
class WebpAnimationReader final : public VideoReader {
 public:
  explicit WebpAnimationReader(const std::u16string& path) : path_(path), file_(path) {}
  Status Open(int64_t maxPixels);

  Status SetStreamSelection(uint32_t stream, bool selected) override;
  Status GetNativeMajorType(uint32_t stream, MajorType& major) override;
  Status SetOutputSubtype(uint32_t stream, VideoSubtype subtype) override;
  Status GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                          uint32_t& rateDenominator) override;
  Status GetDuration(int64_t& duration) override;
  Status ReadSample(SampleRead& read) override;

 private:
  Status Scan();
  bool Advance();

  std::u16string path_;
  InputFile file_;
  WebpContainer container_;
  WebpFrameDecoder decoder_;
  AnimationCanvas canvas_;
  ArgbBuffer picture_;
  // Backs the buffer of the last sample: the next decoded sample overwrites it and the end of the
  // stream frees it, so a caller must be done with it before calling ReadSample again.
  std::unique_ptr<uint8_t[]> delivered_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint64_t frameCount_ = 0;
  int64_t totalMs_ = 0;
  bool selected_ = true;
  bool subtypeAgreed_ = false;
  // The frame composed on the canvas and not yet handed over.
  bool pending_ = false;
  bool ended_ = false;
  WebpFrame frame_;
  // Tells whether frame_ reached the canvas; when false, its sample carries an error instead of
  // pixels.
  bool frameDecoded_ = false;
  int64_t frameTime_ = 0;  // 100-ns
  // End of the frame composed last, which is the start of the next one and, after the last frame,
  // the time of the end-of-stream sample.
  int64_t nextTime_ = 0;
};

Status WebpAnimationReader::Open(int64_t maxPixels) {
  // The constructor opened the file, so errno is looked at before any other call here can replace
  // it.
  if (!file_.get()) return ErrnoStatus(errno, ErrorCode::kInputUnreadable, path_, "cannot be opened");
  GIFAPI_RETURN_IF_ERROR(container_.Open(file_.get(), path_));
  const WebpCanvas& canvas = container_.canvas();
  // Each side can be as large as 16777216, so the product is formed in 64 bits. This has to pass
  // before the sides are narrowed to int32 and the canvas is allocated.
  if (!SizeIsAllowed(canvas.width, canvas.height) || int64_t{canvas.width} * canvas.height > maxPixels)
    return FileStatus(ErrorCode::kTooLarge, path_, "its frames are too large");
  width_ = static_cast<int32_t>(canvas.width);
  height_ = static_cast<int32_t>(canvas.height);
  GIFAPI_RETURN_IF_ERROR(Scan());
  if (const Status opened = decoder_.Open(maxPixels); !opened.ok())
    return FileStatus(opened.code(), path_, opened.message());
  canvas_.Reset(width_, height_);
  delivered_ =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  // Decoding the first frame now makes a hopeless file fail at opening rather than at the first
  // sample. The frame stays pending, so ReadSample does not decode it again.
  if (!Advance() || !frameDecoded_)
    return FileStatus(ErrorCode::kInputUnreadable, path_, "has no frame that can be decoded");
  return Status::Ok();
}

// Every frame's header is checked before anything is decoded, and the
// frames counted and timed, without keeping them.
Status WebpAnimationReader::Scan() {
  // The longest total whose tick count still fits in int64. A frame adds less than 2^24 ms, so the
  // sum cannot overflow before the check that follows each addition.
  constexpr int64_t kLongest = std::numeric_limits<int64_t>::max() / kTicksPerMs;
  WebpFrame frame;
  for (bool more = true;;) {
    GIFAPI_RETURN_IF_ERROR(container_.Next(frame, more));
    if (!more) break;
    ++frameCount_;
    totalMs_ += ShownMs(frame);
    if (totalMs_ > kLongest) return FileStatus(ErrorCode::kUnsupported, path_, "lasts too long");
  }
  container_.Rewind();
  if (frameCount_ == 0) return FileStatus(ErrorCode::kInputUnreadable, path_, "has no frame that can be decoded");
  return Status::Ok();
}

// The next frame drawn on the canvas; false after the last. A frame that
// cannot be decoded leaves the canvas as it was.
bool WebpAnimationReader::Advance() {
  bool more = false;
  // Scan has already walked these headers, so a failure here is treated as the end of the frames.
  if (!container_.Next(frame_, more).ok() || !more) return false;
  // The clock moves before decoding, so a broken frame keeps its time slot. Frames of 40 and 0 ms
  // start at ticks 0 and 400000, and the next would start at 1400000.
  frameTime_ = nextTime_;
  nextTime_ += ShownMs(frame_) * kTicksPerMs;
  frameDecoded_ = decoder_.Decode(file_.get(), frame_, picture_);
  if (frameDecoded_)
    canvas_.Draw(picture_, static_cast<int32_t>(frame_.x), static_cast<int32_t>(frame_.y), frame_.blend);
  picture_.Reset();
  pending_ = true;
  return true;
}

Status WebpAnimationReader::SetStreamSelection(uint32_t stream, bool selected) {
  if (stream != kAllStreams && !IsVideo(stream)) return NoSuchStream();
  selected_ = selected;
  return Status::Ok();
}

Status WebpAnimationReader::GetNativeMajorType(uint32_t stream, MajorType& major) {
  if (!IsVideo(stream)) return NoSuchStream();
  major = MajorType::Video;
  return Status::Ok();
}

Status WebpAnimationReader::SetOutputSubtype(uint32_t stream, VideoSubtype subtype) {
  if (!IsVideo(stream)) return NoSuchStream();
  if (subtype != VideoSubtype::RGB32) return Status(ErrorCode::kUnsupported, "the decoder cannot deliver this format");
  subtypeAgreed_ = true;
  return Status::Ok();
}

// The rate is the frames' average, which the reading stage only uses to
// estimate how many frames come.
Status WebpAnimationReader::GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                                             uint32_t& rateDenominator) {
  width = static_cast<uint32_t>(width_);
  height = static_cast<uint32_t>(height_);
  uint64_t numerator = frameCount_ * 1000;
  auto denominator = static_cast<uint64_t>(totalMs_);
  // Neither value is zero, because Scan refuses a file without frames and each frame counts for at
  // least 1 ms; the divisions are therefore defined. Three frames in 200 ms give 3000/200, reduced
  // to 15/1.
  const uint64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  // Halving both sides keeps their ratio nearly the same until each fits in 32 bits. Should one
  // side shrink to zero, the rate is given as 0/1.
  while (numerator > UINT32_MAX || denominator > UINT32_MAX) {
    numerator >>= 1;
    denominator >>= 1;
  }
  const bool valid = numerator > 0 && denominator > 0;
  rateNumerator = valid ? static_cast<uint32_t>(numerator) : 0;
  rateDenominator = valid ? static_cast<uint32_t>(denominator) : 1;
  return Status::Ok();
}

Status WebpAnimationReader::GetDuration(int64_t& duration) {
  // Scan's limit on the total keeps this product within int64.
  duration = totalMs_ * kTicksPerMs;
  return Status::Ok();
}

Status WebpAnimationReader::ReadSample(SampleRead& read) {
  read = SampleRead{};
  if (!selected_ || !subtypeAgreed_)
    return Status(ErrorCode::kInvalidArgument, "no stream selected or no output format agreed");
  // A pending frame goes first. ended_ is tested before Advance because the canvas and decoder
  // have been given up by then and must not be used again.
  if (!pending_ && (ended_ || !Advance())) {
    if (!ended_) {
      // Nothing more comes: the canvas and the decoder go now, before the
      // palette search and the encoding.
      canvas_.Release();
      delivered_.reset();
      decoder_ = WebpFrameDecoder();
    }
    ended_ = true;
    read.flags = kFlagEndOfStream;
    read.time = nextTime_;
    return Status::Ok();
  }
  pending_ = false;
  read.hasSample = true;
  read.time = frameTime_;
  read.duration = nextTime_ - frameTime_;
  read.durationStatus = Status::Ok();
  // The call itself succeeds and the sample keeps its time and duration; only bufferStatus reports
  // the failure, so reading can go on with the next frame.
  if (!frameDecoded_) {
    read.bufferStatus = FileStatus(ErrorCode::kInputUnreadable, path_, "a frame cannot be decoded");
    return Status::Ok();
  }
  canvas_.WriteOpaque(delivered_.get(), width_ * 4);
  read.buffer = {delivered_.get(), width_ * 4, static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, true};
  // Disposal happens after the frame was shown, before the next is drawn.
  if (frame_.dispose)
    canvas_.Clear(static_cast<int32_t>(frame_.x), static_cast<int32_t>(frame_.y), static_cast<int32_t>(frame_.width),
                  static_cast<int32_t>(frame_.height));
  return Status::Ok();
}

}  // namespace

bool IsWebpFile(const std::u16string& path) {
  InputFile file(path);
  uint8_t head[12];
  // Bytes 4 to 7 hold the RIFF size and are not compared. A file shorter than 12 bytes gives
  // false.
  return file.get() && std::fread(head, 1, sizeof head, file.get()) == sizeof head &&
         std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

Status OpenWebpVideo(const std::u16string& path, int64_t maxPixels, std::unique_ptr<VideoReader>& reader) {
  // Emptied first and filled only after Open succeeds, so a failure leaves the caller with a null
  // reader.
  reader.reset();
  GIFAPI_RETURN_IF_ERROR(CheckRegularInput(path));
  auto r = std::make_unique<WebpAnimationReader>(path);
  GIFAPI_RETURN_IF_ERROR(r->Open(maxPixels));
  reader = std::move(r);
  return Status::Ok();
}

}  // namespace gifapi::platform
