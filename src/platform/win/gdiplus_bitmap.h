/*
 * Keeps one owner for each GDI+ bitmap, which creating calls fill in through out() and release()
 * passes on undisposed.
 */
#pragma once
// GDI+'s flat interface, and a bitmap owned until the end of a scope.

#include <windows.h>
#include <gdiplus.h>

namespace gifapi::platform {

namespace gdip = Gdiplus::DllExports;

class GdipBitmap {
 public:
  GdipBitmap() = default;
  explicit GdipBitmap(Gdiplus::GpBitmap* bitmap) : bitmap_(bitmap) {}
  ~GdipBitmap() { reset(); }
  GdipBitmap(const GdipBitmap&) = delete;
  GdipBitmap& operator=(const GdipBitmap&) = delete;

  Gdiplus::GpBitmap* get() const { return bitmap_; }
  // Empties the holder first, since the callee overwrites the pointer.
  Gdiplus::GpBitmap** out() {
    reset();
    return &bitmap_;
  }
  Gdiplus::GpBitmap* release() {
    Gdiplus::GpBitmap* bitmap = bitmap_;
    bitmap_ = nullptr;
    return bitmap;
  }
  // The argument must not be the bitmap already held, which is disposed before the new one is
  // stored.
  void reset(Gdiplus::GpBitmap* bitmap = nullptr) {
    if (bitmap_) gdip::GdipDisposeImage(bitmap_);
    bitmap_ = bitmap;
  }

 private:
  Gdiplus::GpBitmap* bitmap_ = nullptr;
};

}  // namespace gifapi::platform
