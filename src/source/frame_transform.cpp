/*
 * Turns decoded frames or finished images into output pictures, then feeds their colour weights to
 * the histogram. YUV input is first converted into a scratch buffer, while RGB32 is read in place;
 * both then share one path of reorienting, cropping and scaling. Weights can be computed ahead
 * with the frame, or left until it is added to the table.
 */
#include "source/frame_transform.h"

#include <utility>

#include "scale/scale_frame.h"
#include "source/yuv_convert.h"

namespace gifapi {

namespace {

ArgbBuffer ShapeRgb(ArgbView picture, ArgbBuffer owned, const FrameShape& shape) {
  // Turning comes first because the crop is measured on the upright picture.
  if (!shape.orientation.IsIdentity()) {
    owned = Reorient(picture, shape.orientation);
    picture = ViewOf(owned);
  }
  const ArgbView shown = CropView(picture, shape.crop);
  if (shape.scaled) return ScaleToNewFrame(shown, shape.width, shape.height, shape.scaleMode);
  // Only an uncropped buffer owned here can be handed on; otherwise the pixels are copied, since
  // the view may point into the caller's memory.
  if (owned.pixels && !shape.crop.IsSet()) return owned;
  return CopyPixels(shown);
}

}  // namespace

ArgbBuffer ShapeFrame(const DecodedView& frame, const FrameShape& shape) {
  ArgbBuffer scratch;
  return ShapeFrame(frame, shape, scratch);
}

ArgbBuffer ShapeFrame(const DecodedView& frame, const FrameShape& shape, ArgbBuffer& scratch) {
  if (frame.subtype == platform::VideoSubtype::RGB32) {
    return ShapeRgb(ArgbView::FromByteStride(reinterpret_cast<const uint32_t*>(frame.data), frame.stride, frame.width,
                                             frame.height),
                    {}, shape);
  }
  if (!scratch.pixels || scratch.width != frame.width || scratch.height != frame.height) {
    scratch = ArgbBuffer::Allocate(frame.width, frame.height);
  }
  ConvertYuvFrame(frame.subtype, frame.data, frame.stride, frame.width, frame.height, scratch.pixels.get(),
                  scratch.stride);
  // This gives the scratch buffer itself away, so the next call has to allocate again.
  if (shape.orientation.IsIdentity() && !shape.crop.IsSet() && !shape.scaled) return std::move(scratch);
  return ShapeRgb(ViewOf(scratch), {}, shape);
}

ArgbBuffer ShapeImage(ArgbBuffer image, const FrameShape& shape) {
  // The view is taken before the move, while the image still holds its pixels.
  const ArgbView picture = ViewOf(image);
  return ShapeRgb(picture, std::move(image), shape);
}

WeighedFrame Weigh(ArgbBuffer frame, bool ahead, bool opaqueOnly) {
  WeighedFrame weighed;
  if (ahead) {
    const ArgbView view = ViewOf(frame);
    weighed.weights =
        std::make_shared<const PartedWeights>(PartFrameWeights(view, FrameWeights(view).get(), opaqueOnly));
  }
  weighed.frame = std::move(frame);
  return weighed;
}

void AddWeighed(ColorWeightTableAdder& adder, ColorWeightTable& table, WeighedFrame& weighed) {
  if (weighed.weights) {
    adder.Add(std::move(weighed.weights));
    return;
  }
  // The adder is finished before the table is written directly, so this frame follows those queued
  // earlier.
  adder.Finish();
  AddFrameToHistogram(table, ViewOf(weighed.frame));
}

}  // namespace gifapi
