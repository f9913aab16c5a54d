#pragma once
// Still-image files written in code for the loader tests: PNG, JPEG and TIFF
// through their libraries' writers, BMP and hostile headers byte by byte.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/argb_buffer.h"
#include "common/exif_block.h"
#include "common/gif_reader.h"

namespace gifapi::test {

using Bytes = std::vector<uint8_t>;

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

struct PngSpec {
  int width = 1;
  int height = 1;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  Bytes rows;                               // packed rows as PNG stores them (16-bit samples big-endian)
  std::vector<uint8_t> paletteRgb;          // palette images: 3 bytes per entry
  Bytes paletteAlpha;                       // tRNS of a palette image
  std::vector<uint16_t> transparentColour;  // tRNS of grey (1 value) or RGB (3)
};
void WritePng(const std::filesystem::path& path, const PngSpec& spec);

struct JpegSpec {
  int width = 1;
  int height = 1;
  int components = 3;       // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK
  bool adobeMarker = true;  // CMYK only
  bool ycck = false;        // CMYK stored as YCCK (Adobe transform 2)
  bool progressive = false;
  Bytes samples;  // interleaved, `components` bytes per pixel
  Bytes app1;     // written as an APP1 marker when not empty (an Exif block)
};

void WriteJpeg(const std::filesystem::path& path, const JpegSpec& spec);

struct TiffPage {
  int width = 1;
  int height = 1;
  int samplesPerPixel = 3;
  int photometric = 2;   // PHOTOMETRIC_*
  int compression = 1;   // COMPRESSION_*
  int extraSample = -1;  // EXTRASAMPLE_* of a fourth sample, -1 for none
  int tileSide = 0;      // 0: one row per strip
  int orientation = 0;   // ORIENTATION_*, 0: no tag
  Bytes samples;         // 8-bit, interleaved
};
void WriteTiff(const std::filesystem::path& path, const std::vector<TiffPage>& pages);

// A BMP with a BITMAPINFOHEADER. `height` < 0 stores rows top-down. For
// uncompressed data `rows` holds each row unpadded in file order; for RLE it
// is the encoded stream.
struct BmpSpec {
  int width = 1;
  int height = 1;
  int bitCount = 24;
  int compression = 0;            // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4
  std::vector<uint32_t> palette;  // 0x00RRGGBB
  std::vector<Bytes> rows;
  Bytes rle;
};
Bytes BmpBytes(const BmpSpec& spec);

// A grey, uncompressed, single-strip TIFF whose strip holds one byte, with the
// size fields saying width x height.
Bytes TinyTiffClaiming(uint32_t width, uint32_t height);
// The PNG / JPEG / BMP file with its size fields rewritten.
Bytes WithPngSize(Bytes png, uint32_t width, uint32_t height);
Bytes WithJpegSize(Bytes jpeg, uint16_t width, uint16_t height);
Bytes WithBmpSize(Bytes bmp, int32_t width, int32_t height);

// The grey picture of the orientation tests, stored 32 x 16 in quadrants
//   10 | 90
//  170 | 250
// (whole 8 x 8 blocks, which survive JPEG exactly).
inline constexpr int kQuadrantsWidth = 32;
inline constexpr int kQuadrantsHeight = 16;
Bytes QuadrantsGrey();
// Its quadrants as a viewer shows them under an Exif orientation (1..8;
// anything else as stored): top left, top right, bottom left, bottom right.
std::array<int, 4> ShownQuadrants(int orientation);
// The same four read from a decoded picture (the blue byte of each quadrant).
std::array<int, 4> QuadrantsOf(const ArgbBuffer& image);

}  // namespace gifapi::test
