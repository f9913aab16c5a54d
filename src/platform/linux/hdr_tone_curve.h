#pragma once
// The curves that bring HDR video (PQ or HLG) to SDR BT.709, in double
// precision: the reference the frame tables are built from.
//
// Light is display light in cd/m2 (nits) unless said otherwise. The SDR
// result is relative to HDR reference white (203 nits), which becomes SDR
// white; brighter light is compressed into what is left of the range with
// the BT.2390 EETF, applied in the PQ domain.

#include <array>

namespace gifapi::platform::hdr {

constexpr double kReferenceWhiteNits = 203;
// HLG is displayed as on its nominal 1000-nit display (system gamma 1.2).
constexpr double kHlgDisplayPeakNits = 1000;
constexpr double kHlgSystemGamma = 1.2;
constexpr double kPqPeakNits = 10000;

// SMPTE ST 2084: signal 0..1 to nits, and back.
double PqToNits(double signal);
double NitsToPq(double nits);

// ARIB STD-B67 / BT.2100 HLG: signal 0..1 to scene light 0..1 (the inverse
// OETF), and the OOTF's gain for a pixel of scene luminance `sceneY`: the
// display light of each component is its scene light times this gain.
double HlgToScene(double signal);
double HlgOotfGain(double sceneY);

// BT.2390 EETF: light of a source whose peak is `sourcePeak` mapped onto a
// display whose peak is `targetPeak` (black levels 0). Light below the knee
// is kept, above it follows a Hermite spline that ends at targetPeak.
double Bt2390Eetf(double nits, double sourcePeak, double targetPeak);

// Inverse of the BT.1886 display curve (gamma 2.4, black 0): relative light
// 0..1 to the BT.709 signal a BT.709 display shows as that light.
double Bt1886Encode(double relative);

// CIE xy of the red, green, blue primaries and the white point.
struct Chromaticities {
  double rx, ry, gx, gy, bx, by, wx, wy;
};
constexpr Chromaticities kBt709Primaries{0.640, 0.330, 0.300, 0.600, 0.150, 0.060, 0.3127, 0.3290};
constexpr Chromaticities kBt2020Primaries{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
constexpr Chromaticities kDisplayP3Primaries{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};

using Matrix3 = std::array<double, 9>;  // row major

// Linear RGB of `from` to linear RGB of `to` (both with the same white).
Matrix3 RgbToRgb(const Chromaticities& from, const Chromaticities& to);
// The luminance (Y) row of the primaries' RGB to XYZ matrix.
std::array<double, 3> LuminanceWeights(const Chromaticities& primaries);

}  // namespace gifapi::platform::hdr
