// The HDR curves against their published reference points, and the tables
// the frames go through against the curves.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/linux/hdr_tone_curve.h"
#include "platform/linux/hdr_tone_map.h"

namespace gifapi::platform::hdr {
namespace {

// BT.2408's reference levels: the 18% grey card at 26 nits and HDR
// reference white at 203 nits are PQ 38% and 58%, and HLG 38% and 75% on
// the nominal 1000-nit display; ST 2084's 100 and 1000 nits.
TEST(HdrToneCurve, PqAndHlgMeetThePublishedReferenceLevels) {
  EXPECT_NEAR(NitsToPq(26), 0.38, 0.005);
  EXPECT_NEAR(NitsToPq(203), 0.58, 0.005);
  EXPECT_NEAR(NitsToPq(100), 0.5081, 0.0001);
  EXPECT_NEAR(NitsToPq(1000), 0.7518, 0.0001);
  EXPECT_DOUBLE_EQ(PqToNits(1), 10000);
  EXPECT_DOUBLE_EQ(PqToNits(0), 0);
  for (double nits : {0.01, 1.0, 26.0, 203.0, 4000.0}) EXPECT_NEAR(PqToNits(NitsToPq(nits)), nits, nits * 1e-9);

  const auto hlgDisplay = [](double signal) {
    const double scene = HlgToScene(signal);
    return scene * HlgOotfGain(scene);  // a grey: its luminance is its light
  };
  EXPECT_NEAR(hlgDisplay(0.38), 26, 0.5);
  EXPECT_NEAR(hlgDisplay(0.75), 203, 0.5);
  EXPECT_NEAR(hlgDisplay(1.0), 1000, 1e-3);
  EXPECT_DOUBLE_EQ(HlgToScene(0.5), 1.0 / 12);
  EXPECT_DOUBLE_EQ(HlgToScene(0), 0);

  EXPECT_DOUBLE_EQ(Bt1886Encode(1), 1);
  EXPECT_NEAR(Bt1886Encode(0.5), std::pow(0.5, 1 / 2.4), 1e-15);
}

// BT.2390: below the knee KS = 1.5 maxLum - 0.5 (PQ, relative to the source
// peak) light is kept; above it rises, smoothly from the knee, to the
// target peak exactly at the source peak, and stays there beyond it.
TEST(HdrToneCurve, Bt2390EetfKeepsLightBelowTheKneeAndEndsAtTheTargetPeak) {
  struct Case {
    double source, target;
  };
  for (const Case c : {Case{1000, 203}, Case{4000, 203}, Case{10000, 203}, Case{1000, 100}}) {
    SCOPED_TRACE(c.source);
    const double maxLum = NitsToPq(c.target) / NitsToPq(c.source);
    const double knee = PqToNits((1.5 * maxLum - 0.5) * NitsToPq(c.source));
    for (double f : {0.0, 0.1, 0.5, 0.999})
      EXPECT_NEAR(Bt2390Eetf(f * knee, c.source, c.target), f * knee, 1e-9 * knee);
    EXPECT_NEAR(Bt2390Eetf(c.source, c.source, c.target), c.target, 1e-9);
    EXPECT_NEAR(Bt2390Eetf(2 * c.source, c.source, c.target), c.target, 1e-9);
    double before = Bt2390Eetf(knee, c.source, c.target);
    for (int i = 1; i <= 200; ++i) {
      const double nits = knee + (c.source - knee) * i / 200;
      const double mapped = Bt2390Eetf(nits, c.source, c.target);
      EXPECT_GE(mapped, before);
      EXPECT_LE(mapped, nits);
      before = mapped;
    }
    // Slope 1 in the PQ domain on both sides of the knee.
    const double kneePq = NitsToPq(knee), step = 1e-6;
    const double slope = (NitsToPq(Bt2390Eetf(PqToNits(kneePq + step), c.source, c.target)) - kneePq) / step;
    EXPECT_NEAR(slope, 1, 1e-3);
  }
  // A source no brighter than the target is only clipped to it.
  EXPECT_DOUBLE_EQ(Bt2390Eetf(150, 200, 203), 150);
  EXPECT_DOUBLE_EQ(Bt2390Eetf(250, 200, 203), 203);
}

// BT.2087's BT.2020 to BT.709 matrix and the luminance weights of both.
TEST(HdrToneCurve, PrimariesGiveThePublishedMatrices) {
  const Matrix3 m = RgbToRgb(kBt2020Primaries, kBt709Primaries);
  const Matrix3 published = {1.6605, -0.5876, -0.0728, -0.1246, 1.1329, -0.0083, -0.0182, -0.1006, 1.1187};
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(m[i], published[i], 1e-4) << i;
  const auto y2020 = LuminanceWeights(kBt2020Primaries);
  const auto y709 = LuminanceWeights(kBt709Primaries);
  EXPECT_NEAR(y2020[0], 0.2627, 1e-4);
  EXPECT_NEAR(y2020[1], 0.6780, 1e-4);
  EXPECT_NEAR(y2020[2], 0.0593, 1e-4);
  EXPECT_NEAR(y709[0], 0.2126, 1e-4);
  EXPECT_NEAR(y709[1], 0.7152, 1e-4);
  EXPECT_NEAR(y709[2], 0.0722, 1e-4);
  const Matrix3 same = RgbToRgb(kDisplayP3Primaries, kDisplayP3Primaries);
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(same[i], i % 4 == 0 ? 1 : 0, 1e-12);
}

// The tables against the same chain computed from the curves in double
// precision: every channel within one step of the exact value (the tables
// add at most a quarter step to the rounding), greys grey, black black and
// the brightest signal white.
TEST(HdrToneMap, TablesFollowTheCurves) {
  const ToneMapSettings settings[] = {
      {Transfer::kPq, kBt2020Primaries, 1000},
      {Transfer::kPq, kBt2020Primaries, 4000},
      {Transfer::kPq, kDisplayP3Primaries, 600},
      {Transfer::kHlg, kBt2020Primaries, 0},
  };
  std::mt19937 random(20);
  std::uniform_int_distribution<int> sample(0, 65535);
  for (const ToneMapSettings& s : settings) {
    SCOPED_TRACE(static_cast<int>(s.transfer) * 100000 + s.sourcePeakNits);
    const ToneMap map(s);
    const auto check = [&](uint16_t r, uint16_t g, uint16_t b) {
      uint8_t got[3];
      map.MapPixel(r, g, b, got);
      double want[3];
      ReferenceToneMap(s, r / 65535.0, g / 65535.0, b / 65535.0, want);
      const uint8_t bgr[3] = {got[2], got[1], got[0]};
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(bgr[c] - want[c]), 1.0) << r << " " << g << " " << b << " channel " << c;
      }
      return std::array<uint8_t, 3>{bgr[0], bgr[1], bgr[2]};
    };
    for (int i = 0; i < 20000; ++i)
      check(static_cast<uint16_t>(sample(random)), static_cast<uint16_t>(sample(random)),
            static_cast<uint16_t>(sample(random)));
    for (int v = 0; v <= 65535; v += 97) {
      const auto grey = check(static_cast<uint16_t>(v), static_cast<uint16_t>(v), static_cast<uint16_t>(v));
      EXPECT_EQ(grey[0], grey[1]) << v;
      EXPECT_EQ(grey[1], grey[2]) << v;
    }
    EXPECT_EQ(check(0, 0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(check(65535, 65535, 65535), (std::array<uint8_t, 3>{255, 255, 255}));
    std::vector<uint16_t> r(3, 65535), g(3, 0), b(3, 0);
    std::vector<uint8_t> row(12, 0);
    map.MapRow(r.data(), g.data(), b.data(), 3, row.data());
    for (int x = 0; x < 3; ++x) EXPECT_EQ(row[static_cast<size_t>(x) * 4 + 3], 255);
  }
}

}  // namespace
}  // namespace gifapi::platform::hdr
