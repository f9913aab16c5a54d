#pragma once
// HDR pixels to SDR BT.709 through tables built from the reference curves:
// R', G', B' (16-bit, full range, in the source's primaries) to light, the
// HLG OOTF, the BT.2390 EETF on the brightest component (so that hue and
// saturation stay), the change of primaries, a gamut clip, and the BT.709
// signal. One frame's worth of rows costs a few table loads a pixel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/hdr_tone_curve.h"

namespace gifapi::platform::hdr {

enum class Transfer : uint8_t { kPq, kHlg };

struct ToneMapSettings {
  Transfer transfer = Transfer::kPq;
  Chromaticities primaries = kBt2020Primaries;
  double sourcePeakNits = 1000;  // PQ only: HLG's peak is its nominal display's
  bool operator==(const ToneMapSettings& o) const {
    return transfer == o.transfer && sourcePeakNits == o.sourcePeakNits && primaries.rx == o.primaries.rx &&
           primaries.ry == o.primaries.ry && primaries.gx == o.primaries.gx && primaries.gy == o.primaries.gy &&
           primaries.bx == o.primaries.bx && primaries.by == o.primaries.by && primaries.wx == o.primaries.wx &&
           primaries.wy == o.primaries.wy;
  }
};

// A table over positive floats indexed by exponent and the top mantissa
// bits, so that its steps are relative: the curves it holds are steep near 0.
template <typename T>
struct LogTable {
  int minExponent = 0;  // values below 2^minExponent take the first entry
  int bitsPerOctave = 0;
  std::vector<T> values;

  int Index(float x) const;
  T operator()(float x) const { return values[static_cast<size_t>(Index(x))]; }
  // The middle of entry i's range.
  double Centre(int i) const;
};

class ToneMap {
 public:
  explicit ToneMap(const ToneMapSettings& settings);

  // `count` pixels of three planes to B, G, R, 255.
  void MapRow(const uint16_t* r, const uint16_t* g, const uint16_t* b, int count, uint8_t* bgra) const;

  // One pixel, for tests: what MapRow gives for it.
  void MapPixel(uint16_t r, uint16_t g, uint16_t b, uint8_t bgr[3]) const;

 private:
  float Light(uint16_t signal) const;

  bool hlg_;
  std::vector<float> light_;  // at signal i / 4096, i = 0..4096
  LogTable<float> ootf_;      // HLG: display gain by scene luminance
  LogTable<float> eetf_;      // gain by the brightest component's light
  LogTable<uint8_t> encode_;  // relative light to the 8-bit BT.709 signal
  float sourceY_[3];          // source luminance weights (HLG OOTF)
  float toBt709_[9];
  float bt709Y_[3];
};

// The same chain in double precision straight from the curves: the reference
// the tables are tested against. Results are 0..255, not rounded.
void ReferenceToneMap(const ToneMapSettings& settings, double r, double g, double b, double out[3]);

}  // namespace gifapi::platform::hdr
