// Still images through GDI+: the decoded bitmap, redrawn into 32-bit
// premultiplied ARGB unless it already is, then copied out row by row.

#include <cstring>

#include "platform/image_decoder.h"
#include "platform/win/gdiplus_bitmap.h"
#include "platform/win/wide_path.h"

namespace gifapi::platform {
namespace {

using Gdiplus::Ok;

// Replaces `bitmap` by a copy in PixelFormat32bppPARGB of the same size.
void ToPremultiplied(GdipBitmap& bitmap) {
  UINT width = 0, height = 0;
  gdip::GdipGetImageWidth(bitmap.get(), &width);
  gdip::GdipGetImageHeight(bitmap.get(), &height);
  GdipBitmap converted;
  if (SizeIsAllowed(width, height) &&
      gdip::GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, PixelFormat32bppPARGB,
                                      nullptr, converted.out()) == Ok) {
    Gdiplus::GpGraphics* graphics = nullptr;
    if (gdip::GdipGetImageGraphicsContext(converted.get(), &graphics) == Ok) {
      // A plain format conversion: copied, not blended, pixel for pixel. The
      // size is given explicitly, since drawing at a point scales by the
      // ratio of the image's resolution to the target's.
      gdip::GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceCopy);
      gdip::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeNearestNeighbor);
      gdip::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
      gdip::GdipDrawImageRectI(graphics, bitmap.get(), 0, 0, static_cast<INT>(width), static_cast<INT>(height));
      gdip::GdipDeleteGraphics(graphics);
    }
  }
  // A failed conversion leaves no bitmap: the lock below then fails.
  bitmap.reset(converted.release());
}

bool ReadPixels(const GdipBitmap& bitmap, ArgbBuffer& buffer) {
  UINT width = 0, height = 0;
  if (gdip::GdipGetImageWidth(bitmap.get(), &width) != Ok || gdip::GdipGetImageHeight(bitmap.get(), &height) != Ok)
    return false;
  if (!SizeIsAllowed(width, height)) return false;
  const Gdiplus::GpRect rect(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  Gdiplus::BitmapData data{};
  if (gdip::GdipBitmapLockBits(bitmap.get(), &rect, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Ok)
    return false;
  buffer = ArgbBuffer::Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height));
  const auto* source = static_cast<const uint8_t*>(data.Scan0);
  for (UINT y = 0; y < height; ++y)
    std::memcpy(buffer.Row(static_cast<int32_t>(y)), source + static_cast<ptrdiff_t>(y) * data.Stride,
                size_t{width} * 4);
  gdip::GdipBitmapUnlockBits(bitmap.get(), &data);
  return true;
}

}  // namespace

// GDI+ is used from the converting thread only.
bool DecodesOnAnyThread() { return false; }

bool DecodeImageFile(const std::u16string& path, ArgbBuffer& out) {
  out.Reset();
  GdipBitmap bitmap;
  if (gdip::GdipCreateBitmapFromFile(Win32Path(path).c_str(), bitmap.out()) != Ok) return false;
  Gdiplus::PixelFormat format = 0;
  gdip::GdipGetImagePixelFormat(bitmap.get(), &format);
  if (format != PixelFormat32bppPARGB) ToPremultiplied(bitmap);
  if (!bitmap.get() || !ReadPixels(bitmap, out)) {
    out.Reset();
    return false;
  }
  return true;
}

}  // namespace gifapi::platform
