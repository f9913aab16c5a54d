// PNG through libpng: every colour type and depth becomes 8-bit B, G, R, A.

#include <png.h>

#include <csetjmp>

#include "platform/linux/image_format_decoders.h"
#include "platform/premultiply.h"

namespace gifapi::platform {
namespace {

// libpng's default handlers print; these stay silent. Errors unwind to the
// setjmp of the step that is running.
void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
  auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, file) != length) png_error(png, "unexpected end of file");
}

class PngReadStruct {
 public:
  PngReadStruct() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~PngReadStruct() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  PngReadStruct(const PngReadStruct&) = delete;
  PngReadStruct& operator=(const PngReadStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

struct PngLayout {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int passes = 1;
  bool hasAlpha = false;
};

// The two steps below run under setjmp, so they hold no object with a
// destructor: a longjmp out of libpng would skip it.

bool ReadHeader(png_structp png, png_infop info, PngLayout* layout) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  int depth = 0;
  int colourType = 0;
  png_get_IHDR(png, info, &layout->width, &layout->height, &depth, &colourType, nullptr, nullptr, nullptr);
  if (!ImageSizeIsAllowed(layout->width, layout->height)) return false;

  layout->hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    layout->hasAlpha = true;
  }
  // Rounds to nearest rather than keeping the high byte.
  if (depth == 16) png_set_scale_16(png);
  if ((colourType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!layout->hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  layout->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == static_cast<size_t>(layout->width) * 4;
}

bool ReadSize(png_structp png, png_infop info, ImageExtent* size) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (!ImageSizeIsAllowed(width, height)) return false;
  *size = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
  return true;
}

// With interlace handling on, each pass fills in its own pixels of a row and
// keeps the others, so the rows can be the output rows themselves.
bool ReadRows(png_structp png, const PngLayout* layout, ArgbBuffer* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < layout->passes; ++pass) {
    for (int32_t y = 0; y < out->height; ++y) png_read_row(png, reinterpret_cast<png_bytep>(out->Row(y)), nullptr);
  }
  return true;
}

}  // namespace

bool ProbePng(std::FILE* file, ImageExtent& size) {
  PngReadStruct reader;
  if (!reader.info()) return false;
  png_set_read_fn(reader.png(), file, ReadFromFile);
  return ReadSize(reader.png(), reader.info(), &size);
}

bool DecodePng(std::FILE* file, ArgbBuffer& out) {
  PngReadStruct reader;
  if (!reader.info()) return false;
  png_set_read_fn(reader.png(), file, ReadFromFile);

  PngLayout layout;
  if (!ReadHeader(reader.png(), reader.info(), &layout)) return false;
  out = ArgbBuffer::Allocate(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height));
  if (!ReadRows(reader.png(), &layout, &out)) return false;
  if (layout.hasAlpha)
    PremultiplyBgra(reinterpret_cast<uint8_t*>(out.pixels.get()), static_cast<size_t>(out.width) * out.height);
  return true;
}

}  // namespace gifapi::platform
