#pragma once
// The one way from a decoded frame to what a stage needs: turned upright,
// scaled to the output, weighed for the histogram. Both stages of both
// converters take their frames through here, on the calling thread or on a
// pool alike.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/aligned_buffer.h"
#include "common/argb_buffer.h"
#include "common/picture_edit.h"
#include "platform/orientation.h"
#include "platform/video_reader.h"
#include "quant/color_weight_table.h"
#include "quant/color_weight_table_adder.h"

namespace gifapi {

// A decoded frame where it lies: 32-bit B, G, R, A rows (RGB32) or one of
// the YUV layouts, rows `stride` bytes apart.
struct DecodedView {
  platform::VideoSubtype subtype = platform::VideoSubtype::RGB32;
  const uint8_t* data = nullptr;
  int32_t stride = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// What a stage makes of every frame: first turned upright, then cropped
// (when a crop is set; the caller has checked that it fits), then, when
// `scaled`, resampled to width x height with scaleMode.
struct FrameShape {
  Orientation orientation;
  CropRect crop;
  bool scaled = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t scaleMode = 0;
};

// The frame `shape` makes of `frame`, in a buffer of its own.
ArgbBuffer ShapeFrame(const DecodedView& frame, const FrameShape& shape);
// The same, a YUV frame converted in `scratch` (made again only when its size
// differs), which is kept for the next frame unless it became the result.
ArgbBuffer ShapeFrame(const DecodedView& frame, const FrameShape& shape, ArgbBuffer& scratch);
// The same for an image in a buffer of its own, which is handed back as it
// is when the shape leaves it unchanged.
ArgbBuffer ShapeImage(ArgbBuffer image, const FrameShape& shape);

// A shaped frame with its histogram weights. Made where the frame is made;
// summed into the table in frame order (the float sums depend on it).
struct WeighedFrame {
  ArgbBuffer frame;
  std::shared_ptr<const PartedWeights> weights;  // null: computed as they are summed
};
// `ahead` (on a pool) computes the weights now, by table part for a
// ColorWeightTableAdder; otherwise AddWeighed does, a row at a time for a
// large frame. `opaqueOnly` (a flattened image, weighed ahead) leaves out
// its transparent pixels.
WeighedFrame Weigh(ArgbBuffer frame, bool ahead, bool opaqueOnly = false);
// The weights made ahead go through `adder`; others are summed here, once
// the adder has summed what came before.
void AddWeighed(ColorWeightTableAdder& adder, ColorWeightTable& table, WeighedFrame& weighed);

}  // namespace gifapi
