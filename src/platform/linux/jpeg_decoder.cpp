// JPEG through libjpeg-turbo: grey, YCbCr and RGB straight into B, G, R, A
// rows; CMYK and YCCK through a per-row conversion; the Exif Orientation
// applied afterwards.

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <climits>
#include <csetjmp>
#include <cstring>

#include "platform/exif_orientation.h"
#include "platform/linux/image_format_decoders.h"
#include "platform/orientation.h"

namespace gifapi::platform {
namespace {

// A progressive file can carry thousands of tiny scans that each cost a pass
// over the whole coefficient buffer; real encoders write a few dozen.
constexpr int kMaxScans = 500;
// Enough for the coefficient buffers of the largest allowed image with four
// components; a larger need fails instead of allocating.
constexpr long kMaxDecoderMemory = static_cast<long>(kMaxPixelCount * 8 > LONG_MAX ? LONG_MAX : kMaxPixelCount * 8);

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings are tolerated (the decoder recovers from corrupt data as viewers
// do), except running out of data: a truncated file is unreadable.
void OnEmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnErrorExit(cinfo);
}

void OnOutputMessage(j_common_ptr) {}

// Stored rows turned at a time: each output row then takes a run of
// pixels at once.
constexpr JDIMENSION kStripRows = 16;

void OnProgress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) OnErrorExit(cinfo);
}

// R = (255 - C) * (255 - K) / 255 rounded, likewise G from M and B from Y,
// with C, M, Y, K the inks. Files with an Adobe marker store 255 - ink (as
// Adobe applications write them), others the inks themselves.
void CmykRowToBgra(const JSAMPLE* cmyk, uint8_t* bgra, JDIMENSION width, bool inverted) {
  const uint32_t flip = inverted ? 0 : 255;
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgra += 4) {
    const uint32_t c = cmyk[0] ^ flip;
    const uint32_t m = cmyk[1] ^ flip;
    const uint32_t y = cmyk[2] ^ flip;
    const uint32_t k = cmyk[3] ^ flip;
    bgra[0] = static_cast<uint8_t>((y * k + 127) / 255);
    bgra[1] = static_cast<uint8_t>((m * k + 127) / 255);
    bgra[2] = static_cast<uint8_t>((c * k + 127) / 255);
    bgra[3] = 255;
  }
}

struct JpegSession {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  jpeg_progress_mgr progress;
  int exifOrientation;  // 0: no Exif Orientation tag
};

// The steps below run under setjmp, so they hold no object with a
// destructor: a longjmp out of libjpeg would skip it.

bool ReadHeader(JpegSession* s, std::FILE* file) {
  s->cinfo.err = jpeg_std_error(&s->error.pub);
  s->error.pub.error_exit = OnErrorExit;
  s->error.pub.emit_message = OnEmitMessage;
  s->error.pub.output_message = OnOutputMessage;
  if (setjmp(s->error.jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  s->progress.progress_monitor = OnProgress;
  s->cinfo.progress = &s->progress;
  jpeg_stdio_src(&s->cinfo, file);
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m && s->exifOrientation == 0; m = m->next) {
    if (m->marker == JPEG_APP0 + 1) s->exifOrientation = ExifOrientation(m->data, m->data_length);
  }
  return ImageSizeIsAllowed(s->cinfo.image_width, s->cinfo.image_height);
}

bool StartDecoding(JpegSession* s, std::FILE* file) {
  if (!ReadHeader(s, file)) return false;
  if (setjmp(s->error.jump)) return false;
  const bool cmyk = s->cinfo.jpeg_color_space == JCS_CMYK || s->cinfo.jpeg_color_space == JCS_YCCK;
  s->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&s->cinfo);
  return s->cinfo.output_width == s->cinfo.image_width && s->cinfo.output_height == s->cinfo.image_height;
}

// Rows go straight into `out` unless they are to be turned: those are read a
// strip at a time and put in place, so that the stored picture is never held
// whole beside the shown one.
bool ReadRows(JpegSession* s, const Orientation* shown, ArgbBuffer* out) {
  j_decompress_ptr cinfo = &s->cinfo;
  if (setjmp(s->error.jump)) return false;
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  const bool turned = !shown->IsIdentity();
  const JDIMENSION width = cinfo->output_width;
  JSAMPARRAY strip = nullptr;
  JDIMENSION stripRows = 1;
  if (cmyk || turned) {
    if (turned) stripRows = kStripRows;
    // One block, so that the strip is also a view of whole pixel rows.
    auto* block = static_cast<JSAMPLE*>(
        (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size_t{width} * 4 * stripRows));
    strip = static_cast<JSAMPARRAY>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(JSAMPROW) * stripRows));
    for (JDIMENSION r = 0; r < stripRows; ++r) strip[r] = block + size_t{width} * 4 * r;
  }
  const bool inverted = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    const auto first = static_cast<int32_t>(cinfo->output_scanline);
    if (!strip) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(out->Row(first));
      if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
      continue;
    }
    const JDIMENSION rows = jpeg_read_scanlines(cinfo, strip, stripRows);
    if (rows == 0) return false;
    for (JDIMENSION r = 0; r < rows && cmyk; ++r) {
      // In place when the strip is turned afterwards.
      JSAMPLE* to = turned ? strip[r] : reinterpret_cast<JSAMPLE*>(out->Row(first + static_cast<int32_t>(r)));
      CmykRowToBgra(strip[r], to, width, inverted);
    }
    if (turned) {
      const ArgbView view{reinterpret_cast<const uint32_t*>(strip[0]), static_cast<ptrdiff_t>(width),
                          static_cast<int32_t>(width), static_cast<int32_t>(rows)};
      PlaceStoredRows(view, first, *shown, *out);
    }
  }
  return true;
}

class JpegSessionOwner {
 public:
  JpegSessionOwner() { std::memset(&session_, 0, sizeof session_); }
  // Safe also when creation never happened or failed half-way.
  ~JpegSessionOwner() { jpeg_destroy_decompress(&session_.cinfo); }
  JpegSessionOwner(const JpegSessionOwner&) = delete;
  JpegSessionOwner& operator=(const JpegSessionOwner&) = delete;
  JpegSession* get() { return &session_; }

 private:
  JpegSession session_;
};

}  // namespace

bool ProbeJpeg(std::FILE* file, ImageExtent& size) {
  JpegSessionOwner owner;
  JpegSession* s = owner.get();
  if (!ReadHeader(s, file)) return false;
  const auto width = static_cast<int32_t>(s->cinfo.image_width);
  const auto height = static_cast<int32_t>(s->cinfo.image_height);
  const bool swapped = Orientation::FromExif(s->exifOrientation).SwapsSides();
  size = swapped ? ImageExtent{height, width} : ImageExtent{width, height};
  return true;
}

bool DecodeJpeg(std::FILE* file, ArgbBuffer& out) {
  JpegSessionOwner owner;
  JpegSession* s = owner.get();
  if (!StartDecoding(s, file)) return false;
  // Shown as a viewer shows it: the camera's orientation applied.
  const Orientation shown = Orientation::FromExif(s->exifOrientation);
  const auto width = static_cast<int32_t>(s->cinfo.output_width);
  const auto height = static_cast<int32_t>(s->cinfo.output_height);
  out = shown.SwapsSides() ? ArgbBuffer::Allocate(height, width) : ArgbBuffer::Allocate(width, height);
  return ReadRows(s, &shown, &out);
}

}  // namespace gifapi::platform
