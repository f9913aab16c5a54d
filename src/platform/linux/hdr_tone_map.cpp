#include "platform/linux/hdr_tone_map.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace gifapi::platform::hdr {
namespace {

constexpr int kLightEntries = 4097;  // signal / 4096, both ends included

template <typename T>
LogTable<T> MakeLogTable(int minExponent, int maxExponent, int bitsPerOctave) {
  LogTable<T> t;
  t.minExponent = minExponent;
  t.bitsPerOctave = bitsPerOctave;
  t.values.resize(static_cast<size_t>(maxExponent - minExponent) << bitsPerOctave);
  return t;
}

uint8_t ToByte(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

template <typename F>
F Lower(F a, F b) {
  return b < a ? b : a;
}
template <typename F>
F Higher(F a, F b) {
  return a < b ? b : a;
}

// Moves a colour towards the grey of its luminance until no component is
// negative (the hue stays), then scales it down if one is above white.
// Every value is computed and then selected, never computed under a
// condition, so that a block of pixels goes through it in vector registers
// (each lane exactly as it would be alone).
template <typename F>
void ClipToGamut(F& r, F& g, F& b, F y) {
  const F lo = Lower(r, Lower(g, b));
  const bool under = lo < F(0);
  const bool lit = y > F(0);
  const F gap = y - lo;
  // Without light (y <= 0) the colour becomes its grey: share 0.
  const F s = y / (under & lit ? gap : F(1)) * (lit ? F(1) : F(0));
  const F rs = y + s * (r - y), gs = y + s * (g - y), bs = y + s * (b - y);
  r = under ? rs : r;
  g = under ? gs : g;
  b = under ? bs : b;
  const F hi = Higher(r, Higher(g, b));
  const F scale = F(1) / (hi > 1 ? hi : F(1));
  r *= scale;
  g *= scale;
  b *= scale;
}

Matrix3 ToBt709(const ToneMapSettings& s) { return RgbToRgb(s.primaries, kBt709Primaries); }

}  // namespace

template <typename T>
int LogTable<T>::Index(float x) const {
  // On the bits as a signed integer, so that zero and negatives (the sign
  // bit set) come out below the first entry and take it.
  const int i = (std::bit_cast<int32_t>(x) >> (23 - bitsPerOctave)) - ((127 + minExponent) << bitsPerOctave);
  const int last = static_cast<int>(values.size()) - 1;
  return i < 0 ? 0 : i > last ? last : i;
}

template <typename T>
double LogTable<T>::Centre(int i) const {
  const auto edge = [&](int k) {
    return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(k + ((127 + minExponent) << bitsPerOctave))
                                                    << (23 - bitsPerOctave)));
  };
  return (edge(i) + edge(i + 1)) / 2;
}

template struct LogTable<float>;
template struct LogTable<uint8_t>;

ToneMap::ToneMap(const ToneMapSettings& settings)
    : hlg_(settings.transfer == Transfer::kHlg),
      light_(kLightEntries),
      ootf_(MakeLogTable<float>(-24, 1, 8)),
      eetf_(MakeLogTable<float>(-16, 6, 8)),
      encode_(MakeLogTable<uint8_t>(-24, 1, 9)) {
  const double peak =
      hlg_ ? kHlgDisplayPeakNits : std::clamp(settings.sourcePeakNits, kReferenceWhiteNits, kPqPeakNits);
  for (int i = 0; i < kLightEntries; ++i) {
    const double signal = i / 4096.0;
    light_[static_cast<size_t>(i)] =
        static_cast<float>(hlg_ ? HlgToScene(signal) : PqToNits(signal) / kReferenceWhiteNits);
  }
  for (size_t i = 0; i < ootf_.values.size(); ++i)
    ootf_.values[i] = static_cast<float>(HlgOotfGain(ootf_.Centre(static_cast<int>(i))) / kReferenceWhiteNits);
  for (size_t i = 0; i < eetf_.values.size(); ++i) {
    const double m = eetf_.Centre(static_cast<int>(i));
    const double mapped = Bt2390Eetf(m * kReferenceWhiteNits, peak, kReferenceWhiteNits) / kReferenceWhiteNits;
    eetf_.values[i] = static_cast<float>(mapped / m);
  }
  for (size_t i = 0; i < encode_.values.size(); ++i)
    encode_.values[i] = ToByte(255 * Bt1886Encode(encode_.Centre(static_cast<int>(i))));
  const auto sourceY = LuminanceWeights(settings.primaries);
  const auto y709 = LuminanceWeights(kBt709Primaries);
  const Matrix3 m = ToBt709(settings);
  for (int k = 0; k < 3; ++k) {
    sourceY_[k] = static_cast<float>(sourceY[static_cast<size_t>(k)]);
    bt709Y_[k] = static_cast<float>(y709[static_cast<size_t>(k)]);
  }
  for (int k = 0; k < 9; ++k) toBt709_[k] = static_cast<float>(m[static_cast<size_t>(k)]);
}

float ToneMap::Light(uint16_t signal) const {
  // Linear between entries: the components of a colour that the change of
  // primaries nearly cancels need their light finer than a table step.
  const float at = static_cast<float>(signal) * (4096.0f / 65535.0f);
  const int i = std::min(static_cast<int>(at), kLightEntries - 2);
  const float a = light_[static_cast<size_t>(i)];
  const float b = light_[static_cast<size_t>(i) + 1];
  return a + (b - a) * (at - static_cast<float>(i));
}

void ToneMap::MapPixel(uint16_t r, uint16_t g, uint16_t b, uint8_t bgr[3]) const {
  uint8_t bgra[4];
  MapRow(&r, &g, &b, 1, bgra);
  std::copy(bgra, bgra + 3, bgr);
}

void ToneMap::MapRow(const uint16_t* r16, const uint16_t* g16, const uint16_t* b16, int count, uint8_t* bgra) const {
  // Blocks of pixels, each step over the whole block: the table loads one
  // after another, the arithmetic between them element-wise.
  constexpr int kBlock = 64;
  float r[kBlock], g[kBlock], b[kBlock], k[kBlock];
  int index[kBlock], green[kBlock], red[kBlock];
  const float* m = toBt709_;
  for (int x0 = 0; x0 < count; x0 += kBlock, r16 += kBlock, g16 += kBlock, b16 += kBlock) {
    const int n = std::min(kBlock, count - x0);
    for (int i = 0; i < n; ++i) {
      r[i] = Light(r16[i]);
      g[i] = Light(g16[i]);
      b[i] = Light(b16[i]);
    }
    if (hlg_) {
      for (int i = 0; i < n; ++i) index[i] = ootf_.Index(sourceY_[0] * r[i] + sourceY_[1] * g[i] + sourceY_[2] * b[i]);
      for (int i = 0; i < n; ++i) k[i] = ootf_.values[static_cast<size_t>(index[i])];
      for (int i = 0; i < n; ++i) {
        r[i] *= k[i];
        g[i] *= k[i];
        b[i] *= k[i];
      }
    }
    for (int i = 0; i < n; ++i) index[i] = eetf_.Index(Higher(r[i], Higher(g[i], b[i])));
    for (int i = 0; i < n; ++i) k[i] = eetf_.values[static_cast<size_t>(index[i])];
    for (int i = 0; i < n; ++i) {
      const float rt = r[i] * k[i], gt = g[i] * k[i], bt = b[i] * k[i];
      float r7 = m[0] * rt + m[1] * gt + m[2] * bt;
      float g7 = m[3] * rt + m[4] * gt + m[5] * bt;
      float b7 = m[6] * rt + m[7] * gt + m[8] * bt;
      ClipToGamut(r7, g7, b7, bt709Y_[0] * r7 + bt709Y_[1] * g7 + bt709Y_[2] * b7);
      r[i] = r7;
      g[i] = g7;
      b[i] = b7;
    }
    for (int i = 0; i < n; ++i) {
      index[i] = encode_.Index(b[i]);
      green[i] = encode_.Index(g[i]);
      red[i] = encode_.Index(r[i]);
    }
    for (int i = 0; i < n; ++i, bgra += 4) {
      bgra[0] = encode_.values[static_cast<size_t>(index[i])];
      bgra[1] = encode_.values[static_cast<size_t>(green[i])];
      bgra[2] = encode_.values[static_cast<size_t>(red[i])];
      bgra[3] = 255;
    }
  }
}

void ReferenceToneMap(const ToneMapSettings& settings, double r, double g, double b, double out[3]) {
  const bool hlg = settings.transfer == Transfer::kHlg;
  const double peak = hlg ? kHlgDisplayPeakNits : std::clamp(settings.sourcePeakNits, kReferenceWhiteNits, kPqPeakNits);
  double c[3] = {r, g, b};
  for (double& v : c) v = hlg ? HlgToScene(v) : PqToNits(v);
  if (hlg) {
    const auto w = LuminanceWeights(settings.primaries);
    const double gain = HlgOotfGain(w[0] * c[0] + w[1] * c[1] + w[2] * c[2]);
    for (double& v : c) v *= gain;
  }
  const double brightest = std::max({c[0], c[1], c[2]});
  const double k = brightest > 0 ? Bt2390Eetf(brightest, peak, kReferenceWhiteNits) / brightest : 1;
  for (double& v : c) v *= k / kReferenceWhiteNits;
  const Matrix3 m = ToBt709(settings);
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = m[i * 3] * c[0] + m[i * 3 + 1] * c[1] + m[i * 3 + 2] * c[2];
  const auto y = LuminanceWeights(kBt709Primaries);
  ClipToGamut(d[0], d[1], d[2], y[0] * d[0] + y[1] * d[1] + y[2] * d[2]);
  for (int i = 0; i < 3; ++i) out[i] = 255 * Bt1886Encode(d[i]);
}

}  // namespace gifapi::platform::hdr
