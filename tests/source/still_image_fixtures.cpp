/*
 * Turns small specs into PNG, JPEG, TIFF and BMP test files, and rewrites the size fields of
 * finished ones. For PNG and JPEG an outer function owns the file and the library structs, while
 * an inner one holds the setjmp and makes the library calls. A library error thus comes back as
 * false and is thrown only after the structs are destroyed. TIFF gathers its results in one flag,
 * and BMP is assembled in a byte vector.
 */
#include "still_image_fixtures.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <fstream>
#include <stdexcept>

namespace gifapi::test {
namespace {

void PutLe16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(Bytes& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
// Overwrites four bytes in place; at() throws when the buffer is too short for the field.
void SetLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
void SetBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Closes the file on every way out, including a throw. A failed open throws from the constructor,
// so the destructor never meets a null handle. Copies are barred because two owners would close
// the file twice.
class CFile {
 public:
  explicit CFile(const std::filesystem::path& path) : file_(std::fopen(path.string().c_str(), "wb")) {
    if (!file_) throw std::runtime_error("cannot create " + path.string());
  }
  ~CFile() { std::fclose(file_); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

// No object with a destructor lives in this frame, so libpng may longjmp.
bool WritePngStream(png_structp png, png_infop info, const PngSpec& spec, const std::vector<png_color>& palette) {
  // WritePng passes no error handler, so libpng's default one jumps back here and setjmp returns
  // non-zero.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colourType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty())
    png_set_PLTE(png, info, const_cast<png_color*>(palette.data()), static_cast<int>(palette.size()));
  if (!spec.paletteAlpha.empty())
    png_set_tRNS(png, info, spec.paletteAlpha.data(), static_cast<int>(spec.paletteAlpha.size()), nullptr);
  // Takes one grey value or three RGB values; any size other than one is read as three.
  if (!spec.transparentColour.empty()) {
    png_color_16 colour{};
    if (spec.transparentColour.size() == 1) {
      colour.gray = spec.transparentColour[0];
    } else {
      colour.red = spec.transparentColour[0];
      colour.green = spec.transparentColour[1];
      colour.blue = spec.transparentColour[2];
    }
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  // The row length comes from the data, so `rows` must hold `height` rows of equal size: 36 bytes
  // at height 3 make 12 per row.
  const size_t rowBytes = spec.rows.size() / spec.height;
  // Adam7 needs 7 passes, each fed the whole picture, from which libpng picks that pass's pixels;
  // without interlacing there is one pass.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < spec.height; ++y) png_write_row(png, spec.rows.data() + y * rowBytes);
  png_write_end(png, info);
  return true;
}

// `pub` must stay the first member: libjpeg knows only its address, and the handler casts that
// back to the whole struct.
struct JpegWriteError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

bool WriteJpegStream(jpeg_compress_struct* cinfo, std::FILE* file, const JpegSpec& spec) {
  // Set before jpeg_create_compress, since that call can already report an error.
  if (setjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, file);
  cinfo->image_width = spec.width;
  cinfo->image_height = spec.height;
  cinfo->input_components = spec.components;
  cinfo->in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 3 ? JCS_RGB : JCS_CMYK;
  // Derives its settings from in_color_space, so the colour space is set before it and the spec's
  // own choices after it.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, 100, TRUE);
  if (spec.ycck) jpeg_set_colorspace(cinfo, JCS_YCCK);
  // Choosing CMYK or YCCK switches the Adobe marker on, so the spec's choice has to come after
  // both colour space calls.
  if (spec.components == 4) cinfo->write_Adobe_marker = spec.adobeMarker ? TRUE : FALSE;
  if (spec.progressive) jpeg_simple_progression(cinfo);
  jpeg_start_compress(cinfo, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
  if (!spec.app1.empty())
    jpeg_write_marker(cinfo, JPEG_APP0 + 1, spec.app1.data(), static_cast<unsigned>(spec.app1.size()));
  const size_t rowBytes = static_cast<size_t>(spec.width) * spec.components;
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(spec.samples.data() + cinfo->next_scanline * rowBytes);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// libjpeg's own error_exit ends the process, and a replacement must not return, so this jumps to
// the setjmp in WriteJpegStream.
[[noreturn]] void OnJpegWriteError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->jump, 1);
}

}  // namespace

// A failed open also leaves the stream in a failed state, so the one test after the write covers
// both.
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WritePng(const std::filesystem::path& path, const PngSpec& spec) {
  std::vector<png_color> palette;
  // An incomplete last entry is dropped: 7 bytes give 2 colours.
  for (size_t i = 0; i + 2 < spec.paletteRgb.size(); i += 3)
    palette.push_back({spec.paletteRgb[i], spec.paletteRgb[i + 1], spec.paletteRgb[i + 2]});
  CFile file(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (info) {
    png_init_io(png, file.get());
    ok = WritePngStream(png, info, spec, palette);
  }
  // Also reached when either create call returned null; libpng accepts that, and `ok` is still
  // false.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error("PNG fixture failed");
}

void WriteJpeg(const std::filesystem::path& path, const JpegSpec& spec) {
  CFile file(path);
  jpeg_compress_struct cinfo{};
  JpegWriteError error{};
  cinfo.err = jpeg_std_error(&error.pub);
  // Has to follow jpeg_std_error, which fills in every handler.
  error.pub.error_exit = OnJpegWriteError;
  const bool ok = WriteJpegStream(&cinfo, file.get(), spec);
  jpeg_destroy_compress(&cinfo);
  if (!ok) throw std::runtime_error("JPEG fixture failed");
}

void WriteTiff(const std::filesystem::path& path, const std::vector<TiffPage>& pages) {
  TIFF* tif = TIFFOpen(path.string().c_str(), "w");
  if (!tif) throw std::runtime_error("cannot create " + path.string());
  bool ok = true;
  for (const TiffPage& page : pages) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (page.orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
    // libtiff takes this tag as a count and a pointer to 16-bit values, hence the separate
    // variable.
    if (page.extraSample >= 0) {
      const uint16_t kind = static_cast<uint16_t>(page.extraSample);
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const size_t pixelBytes = page.samplesPerPixel;
    if (page.tileSide > 0) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, page.tileSide);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, page.tileSide);
      Bytes tile(static_cast<size_t>(page.tileSide) * page.tileSide * pixelBytes);
      for (int ty = 0; ty < page.height; ty += page.tileSide) {
        for (int tx = 0; tx < page.width; tx += page.tileSide) {
          // Tiles are always written whole. With width 20 and tileSide 16, the second tile holds
          // columns 16 to 19 and zeros in the other 12; without the refill those would keep the
          // previous tile's pixels.
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = ty; y < std::min(page.height, ty + page.tileSide); ++y)
            for (int x = tx; x < std::min(page.width, tx + page.tileSide); ++x)
              for (size_t s = 0; s < pixelBytes; ++s)
                tile[((y - ty) * page.tileSide + (x - tx)) * pixelBytes + s] =
                    page.samples[(static_cast<size_t>(y) * page.width + x) * pixelBytes + s];
          ok &= TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
        }
      }
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
      Bytes row(page.width * pixelBytes);
      for (int y = 0; y < page.height; ++y) {
        std::copy_n(page.samples.begin() + y * row.size(), row.size(), row.begin());
        ok &= TIFFWriteScanline(tif, row.data(), y, 0) == 1;
      }
    }
    // Ends this page and starts the next with fresh tags, which is why each page sets all of its
    // own.
    ok &= TIFFWriteDirectory(tif) == 1;
  }
  TIFFClose(tif);
  if (!ok) throw std::runtime_error("TIFF fixture failed");
}

// `data` grows only by padded rows, so its total size shows the padding due: a 9-byte row is
// filled up to 12.
Bytes BmpBytes(const BmpSpec& spec) {
  Bytes data;
  if (spec.compression == 0) {
    for (const Bytes& row : spec.rows) {
      data.insert(data.end(), row.begin(), row.end());
      while ((data.size() % 4) != 0) data.push_back(0);
    }
  } else {
    data = spec.rle;
  }
  // File header, info header and 4 bytes per palette entry: two colours put the pixels at 62.
  const uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(spec.palette.size());
  Bytes b = {'B', 'M'};
  PutLe32(b, offset + static_cast<uint32_t>(data.size()));
  PutLe32(b, 0);
  PutLe32(b, offset);
  PutLe32(b, 40);
  PutLe32(b, static_cast<uint32_t>(spec.width));
  // The cast keeps the sign bits, so -2 is stored as FE FF FF FF and still reads as negative.
  PutLe32(b, static_cast<uint32_t>(spec.height));
  PutLe16(b, 1);
  PutLe16(b, spec.bitCount);
  PutLe32(b, spec.compression);
  PutLe32(b, static_cast<uint32_t>(data.size()));
  PutLe32(b, 2835);
  PutLe32(b, 2835);
  PutLe32(b, static_cast<uint32_t>(spec.palette.size()));
  PutLe32(b, 0);
  for (uint32_t c : spec.palette) PutLe32(b, c);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes TinyTiffClaiming(uint32_t width, uint32_t height) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  constexpr uint16_t kShort = 3, kLong = 4;
  // Header, entry count, nine 12-byte entries and the next-directory offset: 122, the index of the
  // byte pushed last. Adding an entry changes the 9 here and in the count below.
  constexpr uint32_t kDataOffset = 8 + 2 + 9 * 12 + 4;
  // TIFF wants entries in ascending tag order.
  const Entry entries[] = {{256, kLong, width}, {257, kLong, height}, {258, kShort, 8},
                           {259, kShort, 1},    {262, kShort, 1},     {273, kLong, kDataOffset},
                           {277, kShort, 1},    {278, kLong, height}, {279, kLong, 1}};
  Bytes b = {'I', 'I', 42, 0};
  PutLe32(b, 8);
  PutLe16(b, 9);
  for (const Entry& e : entries) {
    PutLe16(b, e.tag);
    PutLe16(b, e.type);
    PutLe32(b, 1);
    // In little-endian order a short value fills the first two bytes of the field, where TIFF
    // expects it.
    PutLe32(b, e.value);
  }
  PutLe32(b, 0);
  b.push_back(0x80);
  return b;
}

// Works on a copy, which must hold the signature and a full IHDR. The checksum covers the chunk
// type and its 13 data bytes, 17 from offset 12; left stale, it would make the header fail before
// its size was looked at.
Bytes WithPngSize(Bytes png, uint32_t width, uint32_t height) {
  SetBe32(png, 16, width);
  SetBe32(png, 20, height);
  SetBe32(png, 29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
  return png;
}

// Walks the segments from just after the two-byte start marker to the first frame header, where
// height comes before width.
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height) {
  for (size_t at = 2; at + 9 < jpeg.size();) {
    const uint8_t marker = jpeg[at + 1];
    if (marker >= 0xC0 && marker <= 0xC2) {
      jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<uint8_t>(height);
      jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
    // The big-endian length counts itself but not the marker: a length of 16 moves `at` from 2 to
    // 20.
    at += 2 + (static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
  }
  throw std::runtime_error("no frame header in JPEG fixture");
}

Bytes WithBmpSize(Bytes bmp, int32_t width, int32_t height) {
  SetLe32(bmp, 18, static_cast<uint32_t>(width));
  SetLe32(bmp, 22, static_cast<uint32_t>(height));
  return bmp;
}

// Right adds 80 and bottom adds 160, so x = 20, y = 3 gives 90 and the bottom right gives 250.
Bytes QuadrantsGrey() {
  Bytes grey;
  for (int y = 0; y < kQuadrantsHeight; ++y)
    for (int x = 0; x < kQuadrantsWidth; ++x)
      grey.push_back(
          static_cast<uint8_t>(10 + (x >= kQuadrantsWidth / 2 ? 80 : 0) + (y >= kQuadrantsHeight / 2 ? 160 : 0)));
  return grey;
}

// Orientation 6, for one, is a quarter turn clockwise: the stored bottom left, 170, moves to the
// top left.
std::array<int, 4> ShownQuadrants(int orientation) {
  static constexpr std::array<int, 4> kShown[] = {
      {10, 90, 170, 250}, {90, 10, 250, 170}, {250, 170, 90, 10}, {170, 250, 10, 90},
      {10, 170, 90, 250}, {170, 10, 250, 90}, {250, 90, 170, 10}, {90, 250, 10, 170},
  };
  return orientation >= 1 && orientation <= 8 ? kShown[orientation - 1] : kShown[0];
}

// Samples at one and three quarters of each side, far from the seams: at 32 x 16 these are x 8 and
// 24, y 4 and 12. Sides swapped by a turn work as well.
std::array<int, 4> QuadrantsOf(const ArgbBuffer& image) {
  const auto at = [&](int x, int y) { return static_cast<int>(image.Row(y)[x] & 0xFF); };
  const int qx = image.width / 4, qy = image.height / 4;
  return {at(qx, qy), at(3 * qx, qy), at(qx, 3 * qy), at(3 * qx, 3 * qy)};
}

}  // namespace gifapi::test
