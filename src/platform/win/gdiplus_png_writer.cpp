// Staged frames through GDI+'s PNG encoder: the frame copied into a 32-bit
// RGB bitmap (no alpha) and saved with the encoder found by its MIME type.

#include <io.h>
#include <objbase.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/argb_buffer.h"
#include "platform/file_system.h"
#include "platform/png_writer.h"
#include "platform/win/com_ptr.h"
#include "platform/win/gdiplus_bitmap.h"
#include "platform/system_error.h"
#include "platform/win/wide_path.h"

namespace gifapi::platform {
namespace {

using Gdiplus::Ok;

// The first installed encoder whose MIME type is exactly "image/png".
std::optional<CLSID> FindPngEncoder() {
  UINT count = 0, bytes = 0;
  if (gdip::GdipGetImageEncodersSize(&count, &bytes) != Ok || bytes == 0) return std::nullopt;
  std::unique_ptr<unsigned char[]> storage(new (std::nothrow) unsigned char[bytes]);
  if (!storage) return std::nullopt;
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(storage.get());
  if (gdip::GdipGetImageEncoders(count, bytes, encoders) != Ok) return std::nullopt;
  for (UINT i = 0; i < count; ++i)
    if (encoders[i].MimeType && std::wcscmp(encoders[i].MimeType, L"image/png") == 0) return encoders[i].Clsid;
  return std::nullopt;
}

}  // namespace

// GDI+ picks its own deflate settings; these are kept for the interface only.
const PngSettings kStagingPngSettings = {6, 0, 0};

Status WritePngRgb(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height, const PngSettings&) {
  return WritePngRgb(path, pixels, strideBytes, width, height);
}

namespace {

// The frame as a GDI+ bitmap with the PNG encoder to save it; a failure
// otherwise.
Status PngBitmap(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width, int32_t height,
                 GdipBitmap& bitmap, CLSID& encoder) {
  if (!pixels || !SizeIsAllowed(width, height))
    return FileStatus(ErrorCode::kInvalidArgument, path, "no frame to write");
  if (gdip::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppRGB, nullptr, bitmap.out()) != Ok)
    return Status(ErrorCode::kOutOfMemory, "out of memory while staging a frame");
  const Gdiplus::GpRect rect(0, 0, width, height);
  Gdiplus::BitmapData data{};
  if (gdip::GdipBitmapLockBits(bitmap.get(), &rect, Gdiplus::ImageLockModeWrite, PixelFormat32bppRGB, &data) != Ok)
    return Status(ErrorCode::kOutOfMemory, "out of memory while staging a frame");
  const auto* source = reinterpret_cast<const uint8_t*>(pixels);
  auto* target = static_cast<uint8_t*>(data.Scan0);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(target + static_cast<ptrdiff_t>(y) * data.Stride, source + static_cast<ptrdiff_t>(y) * strideBytes,
                static_cast<size_t>(width) * 4);
  gdip::GdipBitmapUnlockBits(bitmap.get(), &data);
  const std::optional<CLSID> found = FindPngEncoder();
  if (!found) return Status(ErrorCode::kInternal, "no PNG encoder is installed");
  encoder = *found;
  return Status::Ok();
}

}  // namespace

Status WritePngRgb(const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height) {
  GdipBitmap bitmap;
  CLSID encoder;
  GIFAPI_RETURN_IF_ERROR(PngBitmap(path, pixels, strideBytes, width, height, bitmap, encoder));
  if (gdip::GdipSaveImageToFile(bitmap.get(), Win32Path(path).c_str(), &encoder, nullptr) != Ok) {
    // GDI+ gives no reason of its own.
    return ErrnoStatus(EIO, ErrorCode::kCannotWrite, path, "cannot be written");
  }
  return Status::Ok();
}

Status WritePngRgb(int fd, const std::u16string& path, const uint32_t* pixels, int32_t strideBytes, int32_t width,
                   int32_t height) {
  GdipBitmap bitmap;
  CLSID encoder;
  if (const Status made = PngBitmap(path, pixels, strideBytes, width, height, bitmap, encoder); !made.ok()) {
    _close(fd);
    return made;
  }
  // Saved to memory, then written through the file's own descriptor.
  ComPtr<IStream> stream;
  if (CreateStreamOnHGlobal(nullptr, TRUE, stream.out()) != S_OK) {
    _close(fd);
    return Status(ErrorCode::kOutOfMemory, "out of memory while staging a frame");
  }
  ULARGE_INTEGER end{};
  HGLOBAL memory = nullptr;
  if (gdip::GdipSaveImageToStream(bitmap.get(), stream.get(), &encoder, nullptr) != Ok ||
      stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end) != S_OK ||
      GetHGlobalFromStream(stream.get(), &memory) != S_OK) {
    _close(fd);
    return ErrnoStatus(EIO, ErrorCode::kCannotWrite, path, "cannot be written");
  }
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  const Status written = WriteAndClose(fd, path, bytes, static_cast<size_t>(end.QuadPart));
  GlobalUnlock(memory);
  return written;
}

// GDI+ is used from the converting thread only: staged frames are encoded
// where they are written.
bool EncodesPngOnAnyThread() { return false; }
Status EncodePngRgb(const uint32_t*, int32_t, int32_t, int32_t, std::vector<uint8_t>& png) {
  png.clear();
  return Status(ErrorCode::kInternal, "frames are encoded where they are written");
}

Status WriteFileBytes(const std::u16string& path, const std::vector<uint8_t>& bytes) {
  errno = 0;
  std::FILE* file = _wfopen(Win32Path(path).c_str(), L"wb");
  if (!file) return ErrnoStatus(errno, ErrorCode::kCannotWrite, path, "cannot be created");
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    return ErrnoStatus(writeError != 0 ? writeError : EIO, ErrorCode::kCannotWrite, path, "cannot be written");
  }
  return Status::Ok();
}

}  // namespace gifapi::platform
