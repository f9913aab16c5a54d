#pragma once
// The video source the reading stage pulls decoded frames from: the part of a
// media framework's synchronous source reader that the library relies on.
// Status values follow the platform's result convention: negative = failure.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gifapi::platform {

using Status = int32_t;
inline constexpr Status kStatusOk = 0;
inline constexpr Status kStatusFail = static_cast<Status>(0x80004005);  // E_FAIL

// Stream selectors, as the source reader numbers them.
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

// A decoded frame in the agreed subtype, valid until the next read.
//  RGB32: rows of B, G, R, X, `pitch` bytes apart.
//  YUY2: rows of Y0 U Y1 V groups, `pitch` bytes apart.
//  IYUV / YV12: one contiguous buffer: the Y plane (height rows of `pitch`
//  bytes) followed by the two chroma planes (rows of pitch / 2 bytes, height / 2
//  rows), U then V for IYUV, V then U for YV12.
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
  Status durationStatus = kStatusOk;
  int64_t duration = 0;  // 100-ns units, when durationStatus succeeded
  Status bufferStatus = kStatusOk;
  FrameBuffer buffer;
};

class VideoReader {
 public:
  virtual ~VideoReader() = default;
  virtual Status SetStreamSelection(uint32_t stream, bool selected) = 0;
  // Major type of the stream's first native media type.
  virtual Status GetNativeMajorType(uint32_t stream, MajorType& major) = 0;
  // Asks the decoder for an output subtype; a failure status means refused.
  virtual Status SetOutputSubtype(uint32_t stream, VideoSubtype subtype) = 0;
  // Frame size and rate of the first video stream's current type.
  virtual Status GetCurrentFormat(uint32_t& width, uint32_t& height, uint32_t& rateNumerator,
                                  uint32_t& rateDenominator) = 0;
  // Presentation duration in 100-ns units.
  virtual Status GetDuration(int64_t& duration) = 0;
  // Next sample of the first video stream, in presentation order.
  virtual Status ReadSample(SampleRead& read) = 0;
};

// Opens a video file; a failure status when it cannot be opened.
Status CreateVideoReader(const std::u16string& path, std::unique_ptr<VideoReader>& reader);

}  // namespace gifapi::platform
