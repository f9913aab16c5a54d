/*
 * Brings a decoded PQ or HLG frame to 8-bit BGRA in two stages: ToRgb has libswscale convert and
 * resize it into planar 16-bit samples, then Map runs the rows through the tone map. The peak,
 * tone-map tables, scaler and sample buffer persist between frames; all but the peak are replaced
 * when a frame no longer fits them. The stream's peak has to be set before the first Map or
 * NotePeak, since that call fixes the clip's peak.
 */
#include "platform/linux/hdr_frame_mapper.h"

#include <algorithm>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include "platform/linux/ffmpeg_colour_fields.h"

namespace gifapi::platform {
namespace {

constexpr int kRowAlign = 64;

hdr::Chromaticities PrimariesOf(const AVFrame& frame) {
  switch (ColourPrimariesOf(frame)) {
    case AVCOL_PRI_BT709:
      return hdr::kBt709Primaries;
    case AVCOL_PRI_SMPTE432:
      return hdr::kDisplayP3Primaries;
    default:
      // HDR video is BT.2020 unless it says otherwise.
      return hdr::kBt2020Primaries;
  }
}

// Returns 0 for no usable peak, which callers take as the cue to try the next source. Both parts
// of the fraction must be positive, so the division never sees a zero denominator: 10000000/10000
// gives 1000 nits.
double MasteringPeak(const AVMasteringDisplayMetadata& m) {
  return m.has_luminance && m.max_luminance.num > 0 && m.max_luminance.den > 0 ? av_q2d(m.max_luminance) : 0;
}

double FramePeak(const AVFrame& frame) {
  if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
      sd && sd->size >= sizeof(AVMasteringDisplayMetadata)) {
    // Mastering data without a usable luminance falls through to the content light level instead
    // of ending the search.
    if (const double peak = MasteringPeak(*reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data)); peak > 0)
      return peak;
  }
  if (const AVFrameSideData* sd = av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
      sd && sd->size >= sizeof(AVContentLightMetadata))
    return reinterpret_cast<const AVContentLightMetadata*>(sd->data)->MaxCLL;
  return 0;
}

// The pointer still belongs to the stream; null means no such entry, so callers test it before the
// size.
const uint8_t* StreamSideData(const AVStream& stream, AVPacketSideDataType type, size_t& size) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
  const AVPacketSideData* side =
      av_packet_side_data_get(stream.codecpar->coded_side_data, stream.codecpar->nb_coded_side_data, type);
  size = side ? side->size : 0;
  return side ? side->data : nullptr;
#else
  return av_stream_get_side_data(&stream, type, &size);
#endif
}

}  // namespace

std::optional<hdr::Transfer> HdrTransferOf(const AVFrame& frame) {
  switch (ColourTransferOf(frame)) {
    case AVCOL_TRC_SMPTE2084:
      return hdr::Transfer::kPq;
    case AVCOL_TRC_ARIB_STD_B67:
      return hdr::Transfer::kHlg;
    default:
      return std::nullopt;
  }
}

double StreamPeakNits(const AVStream& stream) {
  size_t size = 0;
  if (const uint8_t* d = StreamSideData(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, size);
      d && size >= sizeof(AVMasteringDisplayMetadata)) {
    if (const double peak = MasteringPeak(*reinterpret_cast<const AVMasteringDisplayMetadata*>(d)); peak > 0)
      return peak;
  }
  if (const uint8_t* d = StreamSideData(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, size);
      d && size >= sizeof(AVContentLightMetadata))
    return reinterpret_cast<const AVContentLightMetadata*>(d)->MaxCLL;
  return 0;
}

Status HdrFrameMapper::ToRgb(const AVFrame& frame, int width, int height) {
  // Rows are rounded up to 64 bytes: a width of 100 needs 200 bytes, and (200 + 63) / 64 * 64
  // gives 256.
  const int64_t pitch = (int64_t{width} * 2 + kRowAlign - 1) / kRowAlign * kRowAlign;
  const int64_t bytes = pitch * height * 3;
  if (pitch > 0x7FFFFFFF || bytes <= 0) return Status(ErrorCode::kUnsupported, "the frame cannot be converted");
  if (static_cast<size_t>(bytes) > rgbBytes_) {
    // Freed before the larger block is allocated, so both are not held at once; with the size at
    // 0, a failed allocation leaves a state from which the next call allocates again.
    rgb_.reset();
    rgbBytes_ = 0;
    rgb_.reset(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(bytes))));
    if (!rgb_) return Status(ErrorCode::kOutOfMemory, "out of memory");
    rgbBytes_ = static_cast<size_t>(bytes);
  }
  rgbPitch_ = static_cast<int>(pitch);

  int matrix = ColourMatrixOf(frame);
  // Untagged HDR is BT.2020; libswscale has no constant-luminance form.
  if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_BT2020_CL) matrix = AVCOL_SPC_BT2020_NCL;
  // Whatever is not reported as full range is converted as limited.
  const int range = ColourRangeOf(frame) == AVCOL_RANGE_JPEG ? 1 : 0;
  const ScalerKey key{frame.width, frame.height, frame.format, width, height, range, matrix};
  if (!scaler_ || !(key == scalerKey_)) {
    scalerKey_ = ScalerKey{};
    // As for SDR frames: chroma from the sample that covers the pixel at the
    // frame's own size, bilinear resampling at another.
    const bool sameSize = frame.width == width && frame.height == height;
    const int flags = (sameSize ? SWS_POINT : SWS_BILINEAR) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    scaler_.reset(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), width, height,
                                 AV_PIX_FMT_GBRP16, flags, nullptr, nullptr, nullptr));
    if (!scaler_) return Status(ErrorCode::kUnsupported, "the frame cannot be converted to the agreed format");
    const int* coefficients = sws_getCoefficients(matrix);
    // The output is full range, as the tone map expects; 0 and 1 << 16 leave brightness, contrast
    // and saturation unchanged (16.16 fixed point).
    sws_setColorspaceDetails(scaler_.get(), coefficients, range, coefficients, 1, 0, 1 << 16, 1 << 16);
    scalerKey_ = key;
  }
  uint8_t* base = rgb_.get();
  // GBRP order, which Map repeats when it reads the planes back: G, then B, then R.
  uint8_t* planes[4] = {base, base + pitch * height, base + 2 * pitch * height, nullptr};
  const int linesizes[4] = {rgbPitch_, rgbPitch_, rgbPitch_, 0};
  if (sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, linesizes) <= 0)
    return Status(ErrorCode::kInputUnreadable, "a frame could not be converted");
  return Status::Ok();
}

void HdrFrameMapper::NotePeak(const AVFrame& frame) {
  // After the first call peak_ is positive, 1000 nits if neither frame nor stream gives one, so
  // later calls return here.
  if (peak_ > 0) return;
  const double framePeak = FramePeak(frame);
  peak_ = framePeak > 0 ? framePeak : streamPeak_ > 0 ? streamPeak_ : 1000;
}

Status HdrFrameMapper::Map(const AVFrame& frame, int width, int height, uint8_t* bgra, int64_t pitch) {
  const std::optional<hdr::Transfer> transfer = HdrTransferOf(frame);
  if (!transfer) return Status(ErrorCode::kInternal, "not an HDR frame");
  NotePeak(frame);
  const hdr::ToneMapSettings settings{*transfer, PrimariesOf(frame), peak_};
  // Building a tone map fills all its tables, so it is kept until the transfer or primaries
  // change; peak_ is fixed by now.
  if (!settings_ || !(*settings_ == settings)) {
    toneMap_ = std::make_unique<hdr::ToneMap>(settings);
    settings_ = settings;
  }
  GIFAPI_RETURN_IF_ERROR(ToRgb(frame, width, height));
  // Taken after ToRgb, which may have replaced the buffer.
  const uint8_t* base = rgb_.get();
  const size_t plane = static_cast<size_t>(rgbPitch_) * static_cast<size_t>(height);
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(rgbPitch_) * static_cast<size_t>(y);
    const auto* g = reinterpret_cast<const uint16_t*>(base + row);
    const auto* b = reinterpret_cast<const uint16_t*>(base + plane + row);
    const auto* r = reinterpret_cast<const uint16_t*>(base + 2 * plane + row);
    toneMap_->MapRow(r, g, b, width, bgra + pitch * y);
  }
  return Status::Ok();
}

}  // namespace gifapi::platform
