#pragma once
// The video source the reading stage pulls decoded frames from: the part of a
// media framework's synchronous source reader that the library relies on.
// Every call returns the library's Status: opening fails with
// kInputUnreadable naming the file (missing, not a video, no decodable video
// stream) or kOutOfMemory; a refused subtype or an absent duration is
// kUnsupported; a stream that is not there, or a read before a subtype was
// agreed, is kInvalidArgument.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"
#include "platform/orientation.h"

namespace gifapi::platform {

// Stream selectors, as the source reader numbers them. Every call taking a
// stream also accepts the actual index of a stream (as SampleRead reports it).
inline constexpr uint32_t kAllStreams = 0xFFFFFFFE;
inline constexpr uint32_t kFirstVideoStream = 0xFFFFFFFC;

// Uncompressed output formats the decoder may be asked for.
enum class VideoSubtype : uint8_t { None, RGB32, YUY2, IYUV, YV12 };
enum class MajorType : uint8_t { Video, Audio, Other };

// Flags of one read.
inline constexpr uint32_t kFlagError = 0x1;
inline constexpr uint32_t kFlagEndOfStream = 0x2;
inline constexpr uint32_t kFlagNewStream = 0x4;
inline constexpr uint32_t kFlagNativeTypeChanged = 0x10;
inline constexpr uint32_t kFlagCurrentTypeChanged = 0x20;
inline constexpr uint32_t kFlagStreamTick = 0x100;

// A decoded frame in the agreed subtype, valid until the next read. Its size
// is always the width x height that GetCurrentFormat reports (frames decoded
// at another size are scaled to it), and `length` covers every byte named
// below, so a reader of the layout never runs past the buffer.
//  RGB32: rows of B, G, R, X (X = 255), `pitch` bytes apart, pitch >= width * 4.
//  YUY2: rows of Y0 U Y1 V groups, `pitch` bytes apart, pitch >= width * 2.
//  IYUV / YV12: one contiguous buffer: the Y plane (height rows of `pitch`
//  bytes) followed by the two chroma planes (height / 2 rows of pitch / 2
//  bytes each), U then V for IYUV, V then U for YV12. Width and height are
//  even and pitch is a multiple of 4, so the second chroma plane begins at
//  pitch * height + (pitch / 2) * (height / 2) = pitch * height * 5 / 4.
struct FrameBuffer {
  const uint8_t* data = nullptr;
  int32_t pitch = 0;     // bytes per row of the first plane
  size_t length = 0;     // bytes of valid data
  bool hasPitch = true;  // false: a plain buffer, the reader knows no pitch
};

struct SampleRead {
  uint32_t streamIndex = 0;
  uint32_t flags = 0;
  int64_t time = 0;  // 100-ns units
  bool hasSample = false;
  Status durationStatus;
  int64_t duration = 0;  // 100-ns units, when durationStatus is Ok
  Status bufferStatus;
  FrameBuffer buffer;
  // The buffer is made only when FetchBuffer asks for it (see
  // DeferBuffers); bufferStatus then says only whether the frame can be laid
  // out in the agreed subtype.
  bool bufferDeferred = false;
};

class VideoReader {
 public:
  virtual ~VideoReader() = default;
  // Reads return only selected streams; a newly opened reader has the first
  // video stream selected.
  virtual Status SetStreamSelection(uint32_t stream, bool selected) = 0;
  // Major type of the stream's first native media type.
  virtual Status GetNativeMajorType(uint32_t stream, MajorType& major) = 0;
  // Asks the decoder for an output subtype; a failure means refused, and the
  // earlier subtype stays in force.
  virtual Status SetOutputSubtype(uint32_t stream, VideoSubtype subtype) = 0;
  // Frame size and rate of the first video stream's current type. The rate
  // is 0/1 when the stream gives none.
  virtual Status GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                                  uint32_t& rateDenominator) = 0;
  // Presentation duration in 100-ns units.
  virtual Status GetDuration(int64_t& duration) = 0;
  // Next sample of the first video stream, in presentation order. When the
  // decoded format changes, one read reports kFlagNativeTypeChanged without a
  // sample; the frame follows at the next read, in the subtype agreed by then.
  // After the last frame, a read reports kFlagEndOfStream without a sample
  // (and so does every read after it).
  virtual Status ReadSample(SampleRead& read) = 0;
  // From now on a read may leave its buffer to be made by FetchBuffer, so
  // that a frame the caller passes over costs no conversion. A reader that
  // cannot defer ignores this.
  virtual void DeferBuffers() {}
  // Makes the buffer of the sample the last read returned, when that read
  // deferred it (bufferStatus and buffer as a read without deferral sets
  // them); nothing otherwise. Only before the next read.
  virtual void FetchBuffer(SampleRead& read) { (void)read; }
  // Moves reading to the sample shown at `time` (100-ns units from the
  // video's start) or, where the stream can only start there, the last key
  // frame before it; the next read returns it. A failure status leaves the
  // position as it was. Readers that cannot seek refuse (kUnsupported).
  virtual Status SetCurrentPosition(int64_t time) {
    (void)time;
    return Status(ErrorCode::kUnsupported, "the reader cannot seek");
  }
  // How the stored frames are turned to be shown upright (a phone's portrait
  // clip is stored on its side); the frames themselves come as stored.
  virtual Orientation GetOrientation() const { return {}; }
};

// Opens a video file; fails when it cannot be opened or holds no decodable
// video stream.
Status CreateVideoReader(const std::u16string& path, std::unique_ptr<VideoReader>& reader);

// Bounds for the readers opened from now on: at most `maxThreads` decoder
// threads and `maxPixels` pixels a frame (never more than the library's own
// limits). For fuzzing, where one thread and small frames keep each input
// quick; a conversion never changes them.
void SetVideoDecoderLimits(int maxThreads, int64_t maxPixels);

}  // namespace gifapi::platform
