/*
 * Checks the pixel buffer against the size, then writes it through libpng one row at a time, with
 * or without the alpha byte. The file handle belongs to a unique_ptr, while the libpng structs are
 * destroyed by hand on each way out.
 */
#include "common/png_writer.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace gifapi::test {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WritePng(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgba, bool alpha) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers both failures, as info is null too when png is.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Made before setjmp, so that a libpng error jumping back there does not skip its destructor. It
  // has room for four channels; RGB fills the first three quarters.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The fastest compression level of zlib.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    size_t n = 0;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < (alpha ? 4 : 3); ++c) row[n++] = src[x * 4 + c];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace gifapi::test
