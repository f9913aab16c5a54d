#pragma once
// Decoded HDR frames (PQ or HLG transfer) to SDR BT.709 BGRA: libswscale
// turns the frame into 16-bit R'G'B' at the delivered size with the stream's
// own matrix and range, ToneMap does the rest.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/linux/ffmpeg_handles.h"
#include "platform/linux/hdr_tone_map.h"
#include "common/status.h"

namespace gifapi::platform {

// The frame's HDR transfer, or nothing for SDR.
std::optional<hdr::Transfer> HdrTransferOf(const AVFrame& frame);

// The peak the stream's metadata gives (mastering display, else content
// light level), 0 when it gives none; frames may carry it too.
double StreamPeakNits(const AVStream& stream);

class HdrFrameMapper {
 public:
  void SetStreamPeakNits(double nits) { streamPeak_ = nits; }

  // Takes the clip's peak from `frame` when no frame gave it yet; Map does
  // so itself for the first frame it maps.
  void NotePeak(const AVFrame& frame);
  // Maps an HDR frame to width x height BGRA rows of `pitch` bytes.
  Status Map(const AVFrame& frame, int width, int height, uint8_t* bgra, int64_t pitch);

 private:
  struct AvFree {
    void operator()(uint8_t* p) const { av_free(p); }
  };
  struct ScalerKey {
    int srcWidth = 0, srcHeight = 0, srcFormat = -1, width = 0, height = 0, range = -1, matrix = -1;
    bool operator==(const ScalerKey&) const = default;
  };

  Status ToRgb(const AVFrame& frame, int width, int height);

  double streamPeak_ = 0;
  // The peak is taken from the first frame mapped, so that a clip does not
  // change its brightness where later frames repeat or drop the metadata.
  double peak_ = 0;
  std::optional<hdr::ToneMapSettings> settings_;
  std::unique_ptr<hdr::ToneMap> toneMap_;
  ScalerPtr scaler_;
  ScalerKey scalerKey_;
  std::unique_ptr<uint8_t, AvFree> rgb_;  // G, B, R planes of 16-bit samples
  size_t rgbBytes_ = 0;
  int rgbPitch_ = 0;  // bytes
};

}  // namespace gifapi::platform
