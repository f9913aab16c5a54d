// TIFF through libtiff's RGBA interface: first page, strips or tiles, every
// photometric and compression libtiff reads, turned by its Orientation tag.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <mutex>

#include "platform/linux/input_file.h"
#include "platform/linux/image_format_decoders.h"
#include "platform/orientation.h"

namespace gifapi::platform {
namespace {

// Bounds each buffer libtiff allocates for itself (a strip or tile), so that
// a small file claiming huge strips fails instead of allocating.
constexpr tmsize_t kMaxTiffAllocation = static_cast<tmsize_t>(kMaxPixelCount * 4);

int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Messages raised where no handle exists yet go to the process-wide handlers.
void SilenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

std::FILE* FileOf(thandle_t handle) { return static_cast<std::FILE*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* data, tmsize_t size) {
  if (size <= 0) return 0;
  return static_cast<tmsize_t>(std::fread(data, 1, static_cast<size_t>(size), FileOf(handle)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  // Offsets beyond int64 cannot lie inside a file.
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  if (!SeekFile(FileOf(handle), static_cast<int64_t>(offset), whence)) return static_cast<toff_t>(-1);
  const int64_t at = TellFile(FileOf(handle));
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
  std::FILE* file = FileOf(handle);
  const int64_t at = TellFile(file);
  if (at < 0 || !SeekFile(file, 0, SEEK_END)) return 0;
  const int64_t size = TellFile(file);
  SeekFile(file, at, SEEK_SET);
  return size < 0 ? 0 : static_cast<toff_t>(size);
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct TiffDeleter {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// An extra sample marked "unspecified" is not alpha, although libtiff treats
// it as associated alpha when it reads RGBA.
bool FirstExtraSampleIsUnspecified(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  return TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0 && kinds &&
         kinds[0] == EXTRASAMPLE_UNSPECIFIED;
}

// libtiff's raster holds R | G << 8 | B << 16 | A << 24 with alpha already
// associated (it multiplies unassociated alpha in itself). Stored associated
// data may claim colour above alpha, which no premultiplied pixel has.
void RasterToBgra(ArgbBuffer& image, bool opaque) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  uint32_t* words = image.pixels.get();
  auto* bytes = reinterpret_cast<uint8_t*>(words);
  for (size_t i = 0; i < count; ++i, bytes += 4) {
    const uint32_t p = words[i];
    const uint32_t a = opaque ? 255 : TIFFGetA(p);
    bytes[0] = static_cast<uint8_t>(std::min<uint32_t>(TIFFGetB(p), a));
    bytes[1] = static_cast<uint8_t>(std::min<uint32_t>(TIFFGetG(p), a));
    bytes[2] = static_cast<uint8_t>(std::min<uint32_t>(TIFFGetR(p), a));
    bytes[3] = static_cast<uint8_t>(a);
  }
}

using TiffHandle = std::unique_ptr<TIFF, TiffDeleter>;

// The first page opened, silently, with libtiff's own allocations bounded;
// null when it does not open.
TiffHandle OpenTiff(std::FILE* file) {
  SilenceGlobalHandlers();
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), IgnoreMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreMessage, nullptr);
  return TiffHandle(TIFFClientOpenExt("", "rm", file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                                      UnmapProc, options.get()));
}

// The stored size, when it is one a decoder may produce.
bool StoredSize(TIFF* tif, uint32_t& width, uint32_t& height) {
  return TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1 &&
         ImageSizeIsAllowed(width, height);
}

}  // namespace

bool ProbeTiff(std::FILE* file, ImageExtent& size) {
  const TiffHandle tif = OpenTiff(file);
  uint32_t width = 0;
  uint32_t height = 0;
  if (!tif || !StoredSize(tif.get(), width, height)) return false;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  const auto w = static_cast<int32_t>(width);
  const auto h = static_cast<int32_t>(height);
  size = Orientation::FromExif(orientation).SwapsSides() ? ImageExtent{h, w} : ImageExtent{w, h};
  return true;
}

bool DecodeTiff(std::FILE* file, ArgbBuffer& out) {
  const TiffHandle tif = OpenTiff(file);
  if (!tif) return false;

  uint32_t width = 0;
  uint32_t height = 0;
  if (!StoredSize(tif.get(), width, height)) return false;
  char message[1024];
  if (!TIFFRGBAImageOK(tif.get(), message)) return false;

  // libtiff mirrors some orientations itself and cannot turn the others; the
  // picture is read as stored and turned here, as a viewer shows it.
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  if (orientation != ORIENTATION_TOPLEFT && TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) != 1)
    return false;

  out = ArgbBuffer::Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height));
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, out.pixels.get(), ORIENTATION_TOPLEFT, 1)) return false;
  RasterToBgra(out, FirstExtraSampleIsUnspecified(tif.get()));
  const Orientation shown = Orientation::FromExif(orientation);
  if (!shown.IsIdentity()) out = Reorient(ViewOf(out), shown);
  return true;
}

}  // namespace gifapi::platform
