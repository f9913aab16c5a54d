#include "source/yuv_convert.h"

#include <cstddef>

namespace gifapi {
namespace {

// The products of the conversion, one per 8-bit input. Each is the same
// double the direct formula computes, and the sums are formed in the same
// order, so the table gives the formula's exact results.
struct YuvTables {
  double luma[256];  // (Y - 16) * 1.164
  double rv[256];    // 1.596 * (V - 128)
  double gu[256];    // 0.391 * (U - 128)
  double gv[256];    // 0.813 * (V - 128)
  double bu[256];    // 2.018 * (U - 128)

  YuvTables() {
    for (int i = 0; i < 256; ++i) {
      luma[i] = (i - 16) * 1.164;
      rv[i] = 1.596 * (i - 128);
      gu[i] = 0.391 * (i - 128);
      gv[i] = 0.813 * (i - 128);
      bu[i] = 2.018 * (i - 128);
    }
  }
};

const YuvTables& Tables() {
  static const YuvTables tables;
  return tables;
}

// Truncation toward zero, then the clamp to 0..255.
inline uint32_t ToByte(double value) {
  const int32_t n = static_cast<int32_t>(value);
  return n < 0 ? 0u : (n > 255 ? 255u : static_cast<uint32_t>(n));
}

struct Chroma {
  double r, g, b;  // what U and V add to (or take from) the luma term
};

inline Chroma ChromaOf(const YuvTables& t, uint8_t u, uint8_t v) { return {t.rv[v], t.gu[u], t.bu[u]}; }

inline uint32_t Pixel(const YuvTables& t, uint8_t y, const Chroma& c, uint8_t v) {
  const double l = t.luma[y];
  const uint32_t r = ToByte(l + c.r);
  const uint32_t g = ToByte(l - c.g - t.gv[v]);
  const uint32_t b = ToByte(l + c.b);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

inline uint32_t* DstRow(uint32_t* dst, int32_t dstStride, int32_t i) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + static_cast<ptrdiff_t>(i) * dstStride);
}

// Planar 4:2:0 with the two chroma planes at the given offsets.
void ConvertPlanar(const uint8_t* src, int32_t s, int32_t width, int32_t height, ptrdiff_t uOffset,
                   ptrdiff_t vOffset, uint32_t* dst, int32_t dstStride) {
  const YuvTables& t = Tables();
  const ptrdiff_t chromaStride = s / 2;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* yRow = src + static_cast<ptrdiff_t>(i) * s;
    const uint8_t* uRow = src + uOffset + static_cast<ptrdiff_t>(i / 2) * chromaStride;
    const uint8_t* vRow = src + vOffset + static_cast<ptrdiff_t>(i / 2) * chromaStride;
    uint32_t* out = DstRow(dst, dstStride, i);
    for (int32_t j = 0; j < width; ++j) {
      const uint8_t u = uRow[j / 2];
      const uint8_t v = vRow[j / 2];
      out[j] = Pixel(t, yRow[j], ChromaOf(t, u, v), v);
    }
  }
}

}  // namespace

uint32_t YuvToBgra(int32_t y, int32_t u, int32_t v) {
  const double c = (y - 16) * 1.164;
  const int32_t du = u - 128;
  const int32_t dv = v - 128;
  const double r = c + 1.596 * dv;
  const double g = c - 0.391 * du - 0.813 * dv;
  const double b = c + 2.018 * du;
  return 0xFF000000u | (ToByte(r) << 16) | (ToByte(g) << 8) | ToByte(b);
}

void ConvertI420(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride) {
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(srcStride) * height;
  const ptrdiff_t chromaBytes = static_cast<ptrdiff_t>(srcStride / 2) * (height / 2);
  ConvertPlanar(src, srcStride, width, height, lumaBytes, lumaBytes + chromaBytes, dst, dstStride);
}

void ConvertYV12(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride) {
  const ptrdiff_t lumaBytes = static_cast<ptrdiff_t>(srcStride) * height;
  ConvertPlanar(src, srcStride, width, height, lumaBytes + lumaBytes / 4, lumaBytes, dst, dstStride);
}

void ConvertYUY2(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height, uint32_t* dst,
                 int32_t dstStride) {
  const YuvTables& t = Tables();
  const int32_t groups = (width + 1) / 2;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* row = src + static_cast<ptrdiff_t>(i) * srcStride;
    uint32_t* out = DstRow(dst, dstStride, i);
    for (int32_t k = 0; k < groups; ++k) {
      const uint8_t* g = row + 4 * static_cast<ptrdiff_t>(k);
      const Chroma c = ChromaOf(t, g[1], g[3]);
      out[2 * k] = Pixel(t, g[0], c, g[3]);
      if (2 * k + 1 < width) out[2 * k + 1] = Pixel(t, g[2], c, g[3]);
    }
  }
}

}  // namespace gifapi
