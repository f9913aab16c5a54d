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

bool ReadRows(JpegSession* s, ArgbBuffer* out) {
  j_decompress_ptr cinfo = &s->cinfo;
  if (setjmp(s->error.jump)) return false;
  if (cinfo->out_color_space == JCS_CMYK) {
    JSAMPARRAY row =
        (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->output_width * 4, 1);
    const bool inverted = cinfo->saw_Adobe_marker;
    while (cinfo->output_scanline < cinfo->output_height) {
      const JDIMENSION y = cinfo->output_scanline;
      if (jpeg_read_scanlines(cinfo, row, 1) != 1) return false;
      CmykRowToBgra(row[0], reinterpret_cast<uint8_t*>(out->Row(static_cast<int32_t>(y))), cinfo->output_width,
                    inverted);
    }
  } else {
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(out->Row(static_cast<int32_t>(cinfo->output_scanline)));
      if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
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
  out = ArgbBuffer::Allocate(static_cast<int32_t>(s->cinfo.output_width), static_cast<int32_t>(s->cinfo.output_height));
  if (!ReadRows(s, &out)) return false;
  // Shown as a viewer shows it: the camera's orientation applied.
  const Orientation orientation = Orientation::FromExif(s->exifOrientation);
  if (!orientation.IsIdentity()) out = Reorient(ViewOf(out), orientation);
  return true;
}

}  // namespace gifapi::platform
