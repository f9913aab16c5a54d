#include "platform/linux/video_frame_converter.h"

#include <new>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "platform/linux/ffmpeg_colour_fields.h"

namespace gifapi::platform {
namespace {

// Row alignment of every plane handed over; keeps libswscale on its fast paths.
constexpr int64_t kRowAlign = 32;
// Slack after the planes for vector stores that run past the last row.
constexpr size_t kTailPadding = 64;
// Largest buffer handed over: pitch * height must also fit the int32 stride
// arithmetic of the caller.
constexpr int64_t kMaxBufferBytes = 0x7FFFFFFF - 4096;

int64_t AlignUp(int64_t n) { return (n + kRowAlign - 1) / kRowAlign * kRowAlign; }

struct Layout {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int64_t pitch = 0;
  int64_t length = 0;
  int64_t offsets[3] = {0, 0, 0};
  int linesizes[4] = {0, 0, 0, 0};
  int planes = 1;
};

bool MakeLayout(VideoSubtype subtype, int width, int height, Layout& l) {
  if (width <= 0 || height <= 0) return false;
  const int64_t w = width;
  const int64_t h = height;
  switch (subtype) {
    case VideoSubtype::RGB32:
      l.format = AV_PIX_FMT_BGRA;
      l.pitch = AlignUp(w * 4);
      l.length = l.pitch * h;
      break;
    case VideoSubtype::YUY2:
      l.format = AV_PIX_FMT_YUYV422;
      l.pitch = AlignUp((w + 1) / 2 * 4);
      l.length = l.pitch * h;
      break;
    case VideoSubtype::IYUV:
    case VideoSubtype::YV12: {
      // The caller finds the chroma planes from pitch and height alone, which
      // only works out for even sizes.
      if (width % 2 != 0 || height % 2 != 0) return false;
      l.format = AV_PIX_FMT_YUV420P;
      l.planes = 3;
      l.pitch = AlignUp(w);
      const int64_t luma = l.pitch * h;
      const int64_t chroma = (l.pitch / 2) * (h / 2);
      const bool uFirst = subtype == VideoSubtype::IYUV;
      l.offsets[1] = uFirst ? luma : luma + chroma;
      l.offsets[2] = uFirst ? luma + chroma : luma;
      l.length = luma + 2 * chroma;
      break;
    }
    default:
      return false;
  }
  if (l.length > kMaxBufferBytes) return false;
  l.linesizes[0] = static_cast<int>(l.pitch);
  l.linesizes[1] = l.linesizes[2] = static_cast<int>(l.pitch / 2);
  return true;
}

bool FullRange(const AVFrame& frame) {
  switch (frame.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return ColourRangeOf(frame) == AVCOL_RANGE_JPEG;
  }
}

// The plain format of a full-range "J" format; the range is given to
// libswscale on its own.
AVPixelFormat WithoutRangeInName(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
      return AV_PIX_FMT_YUV411P;
    default:
      return format;
  }
}

Status CannotLayOut() { return Status(ErrorCode::kUnsupported, "the frame cannot be laid out in the agreed format"); }

void ForceOpaque(uint8_t* data, int64_t pitch, int width, int height) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = data + pitch * y;
    for (int x = 0; x < width; ++x) row[x * 4 + 3] = 255;
  }
}

}  // namespace

bool VideoFrameConverter::Reserve(size_t bytes) {
  if (bytes <= capacity_) return true;
  storage_.reset();
  capacity_ = 0;
  auto* p = static_cast<uint8_t*>(av_malloc(bytes));
  if (!p) return false;
  storage_.reset(p);
  capacity_ = bytes;
  return true;
}

Status VideoFrameConverter::Scale(const AVFrame& frame, AVPixelFormat format, int width, int height,
                                  uint8_t* const planes[4], const int linesizes[4]) {
  // At the frame's own size the chroma is taken from the sample that covers
  // the pixel, as the library's own YUV converters do, so that a picture
  // looks the same whichever path its format takes, and fine colour detail
  // is not blurred by interpolated chroma. A frame of another size is
  // resampled bilinearly.
  const bool sameSize = frame.width == width && frame.height == height;
  const int kFlags = (sameSize ? SWS_POINT : SWS_BILINEAR) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
  const int range = FullRange(frame) ? 1 : 0;
  const int matrix = ColourMatrixOf(frame);
  const AVPixelFormat source = WithoutRangeInName(static_cast<AVPixelFormat>(frame.format));
  const ScalerKey key{frame.width, frame.height, source, width, height, format, range, matrix};
  // The context is made here and kept by this key, never through
  // sws_getCachedContext: that one compares against the source format as
  // libswscale rewrote it (a full-range "J" format becomes the plain one), so
  // it made a fresh context for every such frame, and a fresh context has the
  // default BT.601 matrix.
  if (!scaler_ || !(key == scalerKey_)) {
    scalerKey_ = ScalerKey{};
    scaler_.reset(
        sws_getContext(frame.width, frame.height, source, width, height, format, kFlags, nullptr, nullptr, nullptr));
    if (!scaler_) return Status(ErrorCode::kUnsupported, "the frame cannot be converted to the agreed format");
    // The stream's own matrix and range; YUV output keeps them unchanged.
    const int* coefficients = sws_getCoefficients(matrix);
    const int outRange = format == AV_PIX_FMT_BGRA ? 1 : range;
    sws_setColorspaceDetails(scaler_.get(), coefficients, range, coefficients, outRange, 0, 1 << 16, 1 << 16);
    scalerKey_ = key;
  }
  const int rows = sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, linesizes);
  if (rows <= 0) return Status(ErrorCode::kInputUnreadable, "a frame could not be converted");
  return Status::Ok();
}

Status VideoFrameConverter::Prepare(const AVFrame& frame, VideoSubtype subtype, int width, int height) {
  Layout l;
  if (!MakeLayout(subtype, width, height, l)) return CannotLayOut();
  if (l.format == AV_PIX_FMT_BGRA && HdrTransferOf(frame)) hdr_.NotePeak(frame);
  return Status::Ok();
}

Status VideoFrameConverter::Convert(const AVFrame& frame, VideoSubtype subtype, int width, int height,
                                    FrameBuffer& out) {
  out = FrameBuffer{};
  Layout l;
  if (!MakeLayout(subtype, width, height, l)) return CannotLayOut();
  if (!Reserve(static_cast<size_t>(l.length) + kTailPadding)) return Status(ErrorCode::kOutOfMemory, "out of memory");
  uint8_t* base = storage_.get();
  uint8_t* planes[4] = {base + l.offsets[0], nullptr, nullptr, nullptr};
  for (int i = 1; i < l.planes; ++i) planes[i] = base + l.offsets[i];

  Status status;
  if (l.format == AV_PIX_FMT_BGRA && HdrTransferOf(frame)) {
    status = hdr_.Map(frame, width, height, base, l.pitch);
  } else if (frame.format == l.format && frame.width == width && frame.height == height) {
    const int rowBytes[3] = {l.format == AV_PIX_FMT_BGRA      ? width * 4
                             : l.format == AV_PIX_FMT_YUYV422 ? (width + 1) / 2 * 4
                                                              : width,
                             width / 2, width / 2};
    for (int i = 0; i < l.planes; ++i) {
      const int rows = i == 0 ? height : height / 2;
      av_image_copy_plane(planes[i], l.linesizes[i], frame.data[i], frame.linesize[i], rowBytes[i], rows);
    }
  } else {
    status = Scale(frame, l.format, width, height, planes, l.linesizes);
  }
  GIFAPI_RETURN_IF_ERROR(status);

  if (l.format == AV_PIX_FMT_BGRA) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_ALPHA)) ForceOpaque(base, l.pitch, width, height);
  }
  out.data = base;
  out.pitch = static_cast<int32_t>(l.pitch);
  out.length = static_cast<size_t>(l.length);
  out.hasPitch = true;
  return Status::Ok();
}

}  // namespace gifapi::platform
