// Still images through GDI+: the decoded bitmap, redrawn into 32-bit
// premultiplied ARGB unless it already is, copied out row by row, and turned
// by its Exif Orientation.

#include <io.h>
#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/exif_orientation.h"
#include "platform/heif_signature.h"
#include "platform/image_decoder.h"
#include "platform/orientation.h"
#include "platform/system_error.h"
#include "platform/utf.h"
#include "platform/win/com_ptr.h"
#include "platform/win/gdiplus_bitmap.h"
#include "platform/win/wide_path.h"
#include "platform/win/win_status.h"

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

// The Exif Orientation (0x0112) GDI+ found in the image, 0 when none.
int PropertyOrientation(const GdipBitmap& bitmap) {
  constexpr PROPID kOrientation = 0x0112;
  UINT size = 0;
  if (gdip::GdipGetPropertyItemSize(bitmap.get(), kOrientation, &size) != Ok || size < sizeof(Gdiplus::PropertyItem))
    return 0;
  // PropertyItem holds a pointer: the storage is kept aligned for it.
  std::vector<uint64_t> storage((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(storage.data());
  if (gdip::GdipGetPropertyItem(bitmap.get(), kOrientation, size, item) != Ok) return 0;
  if (item->type != PropertyTagTypeShort || item->length < 2 || !item->value) return 0;
  uint16_t value = 0;
  std::memcpy(&value, item->value, sizeof value);
  return value;
}

// A TIFF's Orientation from its first directory, wherever in the file that
// lies.
int TiffFileOrientation(std::FILE* file, const std::vector<uint8_t>& head) {
  uint32_t offset = 0;
  bool bigEndian = false;
  if (!TiffFirstDirectory(head.data(), head.size(), offset, bigEndian)) return 0;
  uint8_t count[2];
  if (_fseeki64(file, offset, SEEK_SET) != 0 || std::fread(count, 1, sizeof count, file) != sizeof count) return 0;
  constexpr size_t kEntryBytes = 12;
  const size_t entries = bigEndian ? size_t{count[0]} << 8 | count[1] : size_t{count[1]} << 8 | count[0];
  std::vector<uint8_t> directory(sizeof count + entries * kEntryBytes);
  std::memcpy(directory.data(), count, sizeof count);
  directory.resize(sizeof count + std::fread(directory.data() + sizeof count, 1, entries * kEntryBytes, file));
  return TiffDirectoryOrientation(directory.data(), directory.size(), bigEndian);
}

// The Exif Orientation of a JPEG or TIFF read from the file itself, for GDI+
// builds that give no property item for it.
int FileOrientation(const std::u16string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(Win32Path(path).c_str(), L"rb"), std::fclose);
  if (!file) return 0;
  std::vector<uint8_t> head(128 * 1024);
  head.resize(std::fread(head.data(), 1, head.size(), file.get()));
  if (const int value = JpegExifOrientation(head.data(), head.size()); value != 0) return value;
  return TiffFileOrientation(file.get(), head);
}

// The camera's orientation: GDI+'s property, else the file's own tag.
// It is applied to the pixels read, by the same Reorient as on every other
// platform, rather than by GDI+'s RotateFlip, whose diagonal orientations
// differ between GDI+ builds.
Orientation OrientationOf(const GdipBitmap& bitmap, const std::u16string& path) {
  int value = PropertyOrientation(bitmap);
  if (value == 0) value = FileOrientation(path);
  return Orientation::FromExif(value);
}

bool ReadPixels(const GdipBitmap& bitmap, ArgbBuffer& buffer) {
  UINT width = 0, height = 0;
  if (gdip::GdipGetImageWidth(bitmap.get(), &width) != Ok || gdip::GdipGetImageHeight(bitmap.get(), &height) != Ok)
    return false;
  if (!ImageSizeIsAllowed(width, height)) return false;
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

// GDI+ has no HEIF decoder: such a file is named for what it is rather than
// called damaged.
bool IsHeifFile(const std::u16string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(_wfopen(Win32Path(path).c_str(), L"rb"), std::fclose);
  uint8_t head[kHeifSignatureSize];
  return file && IsHeifImage(head, std::fread(head, 1, sizeof head, file.get()));
}

Status Unreadable(const std::u16string& path) {
  if (IsHeifFile(path))
    return FileStatus(ErrorCode::kInputUnreadable, path, "HEIC/HEIF images are not read on Windows");
  return FileStatus(ErrorCode::kInputUnreadable, path, "damaged, too large, or not an image of a format read here");
}

}  // namespace

// GDI+ is used from the converting thread only.
bool DecodesOnAnyThread() { return false; }

Status DecodeImageFile(const std::u16string& path, ArgbBuffer& out) {
  out.Reset();
  GdipBitmap bitmap;
  const Gdiplus::GpStatus created = gdip::GdipCreateBitmapFromFile(Win32Path(path).c_str(), bitmap.out());
  if (created == Gdiplus::OutOfMemory) return Status(ErrorCode::kOutOfMemory, Utf16ToUtf8(path) + ": out of memory");
  if (created != Ok && GetFileAttributesW(Win32Path(path).c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Win32Status(GetLastError(), ErrorCode::kInputUnreadable, path, "cannot be opened");
  }
  if (created != Ok) return Unreadable(path);
  const Orientation shown = OrientationOf(bitmap, path);
  Gdiplus::PixelFormat format = 0;
  gdip::GdipGetImagePixelFormat(bitmap.get(), &format);
  if (format != PixelFormat32bppPARGB) ToPremultiplied(bitmap);
  if (!bitmap.get() || !ReadPixels(bitmap, out)) {
    out.Reset();
    return Unreadable(path);
  }
  if (!shown.IsIdentity()) out = Reorient(ViewOf(out), shown);
  return Status::Ok();
}

// GDI+ reads the whole file to tell its size; no forecast is made.
std::optional<ImageExtent> ProbeImageFile(const std::u16string&) { return std::nullopt; }

Status DecodeStagedPng(const std::u16string& path, const FileIdentity& identity, ArgbBuffer& out) {
  out.Reset();
  int fd = -1;
  GIFAPI_RETURN_IF_ERROR(OpenStagedFile(path, identity, fd));
  // Read through the checked descriptor into memory, decoded from there.
  std::vector<uint8_t> bytes;
  const auto lost = [&path] {
    return FileStatus(ErrorCode::kNoRoomToStage, path, "the staged frame cannot be read back");
  };
  const long long size = _filelengthi64(fd);
  if (size < 8 || size > (int64_t{1} << 31)) {
    _close(fd);
    return lost();
  }
  bytes.resize(static_cast<size_t>(size));
  size_t done = 0;
  for (int got;
       done < bytes.size() && (got = _read(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done))) > 0;)
    done += static_cast<size_t>(got);
  _close(fd);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (done != bytes.size() || std::memcmp(bytes.data(), kSignature, 8) != 0) return lost();
  ComPtr<IStream> stream;
  if (CreateStreamOnHGlobal(nullptr, TRUE, stream.out()) != S_OK ||
      stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr) != S_OK ||
      stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr) != S_OK)
    return Status(ErrorCode::kOutOfMemory, Utf16ToUtf8(path) + ": out of memory");
  GdipBitmap bitmap;
  const Gdiplus::GpStatus created = gdip::GdipCreateBitmapFromStream(stream.get(), bitmap.out());
  if (created == Gdiplus::OutOfMemory) return Status(ErrorCode::kOutOfMemory, Utf16ToUtf8(path) + ": out of memory");
  if (created != Ok) return lost();
  Gdiplus::PixelFormat format = 0;
  gdip::GdipGetImagePixelFormat(bitmap.get(), &format);
  if (format != PixelFormat32bppPARGB) ToPremultiplied(bitmap);
  if (!bitmap.get() || !ReadPixels(bitmap, out)) {
    out.Reset();
    return lost();
  }
  return Status::Ok();
}

}  // namespace gifapi::platform
