#pragma once
// A frame encoded and ready for the stream, with the disposal that follows it.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/argb_buffer.h"
#include "common/time_units.h"
#include "gif/difference_mask.h"
#include "quant/colormap.h"

namespace gifapi {

// The GIF delay of a duration in 100-ns units: hundredths of a second,
// truncated, low 16 bits.
inline constexpr uint16_t DelayOf(int64_t duration) {
  return static_cast<uint16_t>(duration / (kTicksPerSecond / 100));
}

// Opaque frames are drawn over what the screen shows and never disposed of.
// Transparent frames are flattened (alpha 0 or 255 only, see FlattenAlpha):
// a pixel can turn transparent again only through the disposal of the frame
// before it, so such a frame is held back until the next one is known.
enum class FrameKind : uint8_t { kOpaque, kTransparent };

inline constexpr uint8_t kDisposalNone = 0;

// A frame ready to be put on the stream: the rectangle at (left, top) of
// palette indices (stride = width), unchanged pixels transparent.
struct PreparedFrame {
  // What Put must still do to a transparent frame whose pixels turn
  // transparent: its rectangle depends on what the frame before clears,
  // which is known only once that frame is final.
  struct AgainstCleared {
    ArgbBuffer current;  // the frame on the screen
    ArgbBuffer shown;    // the frame before, on the screen
    ChangeRect vanishing;
    const Colormap* palette = nullptr;
  };

  IndexBuffer indices;  // null: nothing to write (no screen)
  // CodePlainFrame of the indices when they were coded ahead, else empty.
  std::vector<uint8_t> codes;
  int32_t left = 0;
  int32_t top = 0;
  uint16_t delay = 0;
  FrameKind kind = FrameKind::kOpaque;
  uint8_t disposal = kDisposalNone;
  bool nothingNew = false;  // the 1x1 transparent stand-in for a frame that changes nothing
  std::unique_ptr<AgainstCleared> againstCleared;
};

// One transparent pixel at (0, 0), the frame of one that changes nothing.
PreparedFrame NothingNew(FrameKind kind, uint16_t delay);

}  // namespace gifapi
