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

// Moves a colour towards the grey of its luminance until no component is
// negative (the hue stays), then scales it down if one is above white.
template <typename F>
void ClipToGamut(F& r, F& g, F& b, F y) {
  const F lo = std::min({r, g, b});
  if (lo < 0) {
    const F s = y > 0 ? y / (y - lo) : F(0);
    r = y + s * (r - y);
    g = y + s * (g - y);
    b = y + s * (b - y);
  }
  const F hi = std::max({r, g, b});
  if (hi > 1) {
    r /= hi;
    g /= hi;
    b /= hi;
  }
}

Matrix3 ToBt709(const ToneMapSettings& s) { return RgbToRgb(s.primaries, kBt709Primaries); }

}  // namespace

template <typename T>
int LogTable<T>::Index(float x) const {
  if (!(x > 0.0f)) return 0;
  const int i =
      static_cast<int>(std::bit_cast<uint32_t>(x) >> (23 - bitsPerOctave)) - ((127 + minExponent) << bitsPerOctave);
  return std::clamp(i, 0, static_cast<int>(values.size()) - 1);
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

void ToneMap::MapPixel(uint16_t r16, uint16_t g16, uint16_t b16, uint8_t bgr[3]) const {
  float r = Light(r16);
  float g = Light(g16);
  float b = Light(b16);
  if (hlg_) {
    const float k = ootf_(sourceY_[0] * r + sourceY_[1] * g + sourceY_[2] * b);
    r *= k;
    g *= k;
    b *= k;
  }
  const float k = eetf_(std::max({r, g, b}));
  r *= k;
  g *= k;
  b *= k;
  const float* m = toBt709_;
  float r7 = m[0] * r + m[1] * g + m[2] * b;
  float g7 = m[3] * r + m[4] * g + m[5] * b;
  float b7 = m[6] * r + m[7] * g + m[8] * b;
  ClipToGamut(r7, g7, b7, bt709Y_[0] * r7 + bt709Y_[1] * g7 + bt709Y_[2] * b7);
  bgr[0] = encode_(b7);
  bgr[1] = encode_(g7);
  bgr[2] = encode_(r7);
}

void ToneMap::MapRow(const uint16_t* r, const uint16_t* g, const uint16_t* b, int count, uint8_t* bgra) const {
  for (int x = 0; x < count; ++x, bgra += 4) {
    MapPixel(r[x], g[x], b[x], bgra);
    bgra[3] = 255;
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
