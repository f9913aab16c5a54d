/*
 * Computes the transfer curves, tone compression and primaries matrices as functions without
 * shared state. A signal becomes light through PqToNits, or through HlgToScene and HlgOotfGain;
 * Bt2390Eetf compresses that light by going to PQ and back; RgbToRgb changes the primaries and
 * Bt1886Encode gives the output signal.
 */
#include "platform/linux/hdr_tone_curve.h"

#include <algorithm>
#include <cmath>

namespace gifapi::platform::hdr {
namespace {

constexpr double kM1 = 2610.0 / 16384;
constexpr double kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096;
constexpr double kC2 = 2413.0 / 4096 * 32;
constexpr double kC3 = 2392.0 / 4096 * 32;

constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 1 - 4 * kHlgA;
// Makes both branches of HlgToScene meet at 0.5: the exponential becomes 4a there, and (4a + 1 -
// 4a) / 12 equals 0.5 * 0.5 / 3.
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
  return m;
}

// Adjugate over determinant, so the matrix must not be singular: three primaries on one line would
// divide by 0.
Matrix3 Inverse(const Matrix3& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
          (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
          (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// RGB to XYZ: each primary's XYZ (Y = 1) scaled so that RGB 1,1,1 is the white.
Matrix3 RgbToXyz(const Chromaticities& p) {
  const auto column = [](double x, double y) { return std::array<double, 3>{x / y, 1, (1 - x - y) / y}; };
  const auto r = column(p.rx, p.ry), g = column(p.gx, p.gy), b = column(p.bx, p.by), w = column(p.wx, p.wy);
  const Matrix3 primaries{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
  const Matrix3 inv = Inverse(primaries);
  double s[3];
  for (int k = 0; k < 3; ++k) s[k] = inv[k * 3] * w[0] + inv[k * 3 + 1] * w[1] + inv[k * 3 + 2] * w[2];
  Matrix3 m = primaries;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) m[row * 3 + c] *= s[c];
  return m;
}

}  // namespace

double PqToNits(double signal) {
  const double p = std::pow(std::clamp(signal, 0.0, 1.0), 1 / kM2);
  // Signals near 0 put p below kC1; without the max, the negative base would give NaN.
  return kPqPeakNits * std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}

double NitsToPq(double nits) {
  const double y = std::pow(std::clamp(nits / kPqPeakNits, 0.0, 1.0), kM1);
  return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

double HlgToScene(double signal) {
  const double e = std::clamp(signal, 0.0, 1.0);
  if (e <= 0.5) return e * e / 3;
  return (std::exp((e - kHlgC) / kHlgA) + kHlgB) / 12;
}

double HlgOotfGain(double sceneY) { return kHlgDisplayPeakNits * std::pow(std::max(sceneY, 0.0), kHlgSystemGamma - 1); }

double Bt2390Eetf(double nits, double sourcePeak, double targetPeak) {
  if (sourcePeak <= targetPeak) return std::clamp(nits, 0.0, targetPeak);
  const double sourcePq = NitsToPq(sourcePeak);
  const double e1 = std::min(NitsToPq(nits) / sourcePq, 1.0);
  const double maxLum = NitsToPq(targetPeak) / sourcePq;
  // The knee, as a share of the source peak's PQ value: for 1000 nits onto 203, maxLum is about
  // 0.77 and ks about 0.66. With maxLum below 1 here, 1 - ks stays positive.
  const double ks = 1.5 * maxLum - 0.5;
  double e2 = e1;
  if (e1 >= ks) {
    const double t = (e1 - ks) / (1 - ks);
    const double t2 = t * t, t3 = t2 * t;
    // Leaves ks with slope 1, joining the untouched part smoothly, and ends flat at maxLum.
    e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * maxLum;
  }
  return PqToNits(e2 * sourcePq);
}

double Bt1886Encode(double relative) { return std::pow(std::clamp(relative, 0.0, 1.0), 1 / 2.4); }

Matrix3 RgbToRgb(const Chromaticities& from, const Chromaticities& to) {
  return Multiply(Inverse(RgbToXyz(to)), RgbToXyz(from));
}

std::array<double, 3> LuminanceWeights(const Chromaticities& primaries) {
  const Matrix3 m = RgbToXyz(primaries);
  // These sum to 1, since RGB 1,1,1 gives the white, whose Y is 1.
  return {m[3], m[4], m[5]};
}

}  // namespace gifapi::platform::hdr
