#include "source/frame_transform.h"

#include <utility>

#include "scale/scale_frame.h"
#include "source/yuv_convert.h"

namespace gifapi {

namespace {

ArgbBuffer ShapeRgb(const uint32_t* pixels, int32_t stride, int32_t width, int32_t height, ArgbBuffer owned,
                    const FrameShape& shape) {
  if (!shape.orientation.IsIdentity()) {
    owned = Reorient(pixels, stride, width, height, shape.orientation);
    pixels = owned.pixels.get();
    stride = owned.stride;
    width = owned.width;
    height = owned.height;
  }
  const ArgbView picture = CropView(ArgbView::FromByteStride(pixels, stride, width, height), shape.crop);
  if (shape.scaled) return ScaleToNewFrame(picture, shape.width, shape.height, shape.scaleMode);
  if (owned.pixels && !shape.crop.IsSet()) return owned;
  return CopyPixels(picture);
}

}  // namespace

ArgbBuffer ShapeFrame(const DecodedView& frame, const FrameShape& shape) {
  if (frame.subtype == platform::VideoSubtype::RGB32) {
    return ShapeRgb(reinterpret_cast<const uint32_t*>(frame.data), frame.stride, frame.width, frame.height, {}, shape);
  }
  ArgbBuffer converted = ArgbBuffer::Allocate(frame.width, frame.height);
  ConvertYuvFrame(frame.subtype, frame.data, frame.stride, frame.width, frame.height, converted.pixels.get(),
                  converted.stride);
  const uint32_t* pixels = converted.pixels.get();
  const int32_t stride = converted.stride;
  return ShapeRgb(pixels, stride, frame.width, frame.height, std::move(converted), shape);
}

ArgbBuffer ShapeImage(ArgbBuffer image, const FrameShape& shape) {
  const uint32_t* pixels = image.pixels.get();
  const int32_t stride = image.stride;
  const int32_t width = image.width;
  const int32_t height = image.height;
  return ShapeRgb(pixels, stride, width, height, std::move(image), shape);
}

WeighedFrame Weigh(ArgbBuffer frame, bool ahead) {
  WeighedFrame weighed;
  if (ahead) weighed.weights = FrameWeights(ViewOf(frame));
  weighed.frame = std::move(frame);
  return weighed;
}

void AddWeighed(ColorWeightTable& table, const WeighedFrame& weighed) {
  const ArgbBuffer& f = weighed.frame;
  if (weighed.weights) {
    AddFrameWeights(table, ViewOf(f), weighed.weights.get());
  } else {
    AddFrameToHistogram(table, ViewOf(f));
  }
}

}  // namespace gifapi
