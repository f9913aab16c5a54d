/*
 * Turns packed or planar YUV frames into 32-bit pixels, one row at a time. The frame converters
 * work out where the luma and chroma of a row begin and how far apart the samples lie, then call
 * the row kernel picked by ActiveSourceKernels. That kernel contract lets one routine serve all
 * three layouts. The scalar kernel adds up table entries in the same order as YuvToBgra, which
 * keeps their results identical.
 */
#include "source/yuv_convert.h"

#include <cstddef>

#include "source/source_dispatch.h"
#include "source/yuv_row.h"

namespace gifapi {
namespace {

YuvTables MakeTables() {
  YuvTables t;
  for (int i = 0; i < 256; ++i) {
    // These factors are repeated in YuvToBgra and must stay equal to those there, or the two forms
    // would drift apart.
    t.luma[i] = (i - 16) * 1.164;
    t.rv[i] = 1.596 * (i - 128);
    t.gu[i] = 0.391 * (i - 128);
    t.gv[i] = 0.813 * (i - 128);
    t.bu[i] = 2.018 * (i - 128);
  }
  return t;
}

// Truncation toward zero, then the clamp to 0..255.
inline uint32_t ToByte(double value) {
  // With 8-bit inputs the sums stay between -277 and 535, so the cast cannot overflow. Luma 0 with
  // neutral chroma gives -18.6, then -18, then 0; luma 255 gives 278 and is clamped to 255.
  const int32_t n = static_cast<int32_t>(value);
  return n < 0 ? 0u : (n > 255 ? 255u : static_cast<uint32_t>(n));
}

inline uint32_t Pack(double r, double g, double b) {
  return 0xFF000000u | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

inline uint32_t* DstRow(uint32_t* dst, int32_t dstStride, int32_t i) {
  // The stride counts bytes, so the step is made on a byte pointer. Widening i first keeps the
  // product out of 32-bit arithmetic.
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(i) * dstStride);
}

// Planar 4:2:0 with the two chroma planes at the given offsets.
void ConvertPlanar(const uint8_t* src, int32_t s, int32_t width, int32_t height, ptrdiff_t uOffset, ptrdiff_t vOffset,
                   uint32_t* dst, int32_t dstStride) {
  const YuvRowFn yuvRow = ActiveSourceKernels().yuvRow;
  const ptrdiff_t chromaStride = s / 2;
  for (int32_t i = 0; i < height; ++i) {
    // Two luma rows share one chroma row: rows 0 and 1 use chroma row 0, rows 2 and 3 use row 1.
    const ptrdiff_t chromaRow = static_cast<ptrdiff_t>(i / 2) * chromaStride;
    yuvRow(src + static_cast<ptrdiff_t>(i) * s, 1, src + uOffset + chromaRow, src + vOffset + chromaRow, 1, width,
           DstRow(dst, dstStride, i));
  }
}

}  // namespace

const YuvTables& GetYuvTables() {
  // Built on the first call; the language makes this initialization safe across threads, and the
  // reference stays valid afterwards.
  static const YuvTables tables = MakeTables();
  return tables;
}

uint32_t YuvToBgra(int32_t y, int32_t u, int32_t v) {
  const double c = (y - 16) * 1.164;
  const int32_t du = u - 128;
  const int32_t dv = v - 128;
  // For y 235 and neutral chroma, c is 254.916, which truncates to 254 and gives 0xFFFEFEFE. Green
  // subtracts the u term before the v term; regrouping could change the last bit.
  return Pack(c + 1.596 * dv, c - 0.391 * du - 0.813 * dv, c + 2.018 * du);
}

void YuvRowScalar(const uint8_t* y, ptrdiff_t yStep, const uint8_t* u, const uint8_t* v, ptrdiff_t chromaStep,
                  int32_t width, uint32_t* out) {
  const YuvTables& t = GetYuvTables();
  for (int32_t j = 0; j < width; ++j) {
    // In YUY2 (steps 2 and 4) pixel 5 reads luma at byte 10 and chroma at offset 8, the third
    // group.
    const ptrdiff_t k = (j / 2) * chromaStep;
    const double l = t.luma[y[j * yStep]];
    out[j] = Pack(l + t.rv[v[k]], l - t.gu[u[k]] - t.gv[v[k]], l + t.bu[u[k]]);
  }
}

void ConvertI420(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride) {
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(srcStride) * height;
  const ptrdiff_t chromaBytes = static_cast<ptrdiff_t>(srcStride / 2) * (height / 2);
  // With stride 640 and height 480, U starts at 307,200 and V at 384,000.
  ConvertPlanar(src, srcStride, width, height, lumaBytes, lumaBytes + chromaBytes, dst, dstStride);
}

void ConvertYV12(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride) {
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(srcStride) * height;
  // V is stored first here, so the larger offset is passed for U.
  ConvertPlanar(src, srcStride, width, height, lumaBytes + lumaBytes / 4, lumaBytes, dst, dstStride);
}

void ConvertYUY2(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride) {
  // Groups Y0 U Y1 V: luma every 2 bytes, chroma every 4. An odd width uses
  // only the first half of its last group.
  const YuvRowFn yuvRow = ActiveSourceKernels().yuvRow;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(i) * srcStride;
    yuvRow(row, 2, row + 1, row + 3, 4, width, DstRow(dst, dstStride, i));
  }
}

bool ConvertYuvFrame(platform::VideoSubtype subtype, const uint8_t* src, int32_t srcStride, int32_t width,
                     int32_t height, uint32_t* dst, int32_t dstStride) {
  switch (subtype) {
    case platform::VideoSubtype::IYUV:
      ConvertI420(src, srcStride, width, height, dst, dstStride);
      return true;
    case platform::VideoSubtype::YV12:
      ConvertYV12(src, srcStride, width, height, dst, dstStride);
      return true;
    case platform::VideoSubtype::YUY2:
      ConvertYUY2(src, srcStride, width, height, dst, dstStride);
      return true;
    default:
      return false;
  }
}

}  // namespace gifapi
