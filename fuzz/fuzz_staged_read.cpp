// Staged frames read back: arbitrary bytes staged as a frame's PNG, the file
// then left alone or put aside for another (the last input byte chooses),
// and read back. Only the untouched file may read back; anything read must be
// a packed, premultiplied picture of an allowed size; and nothing staged may
// outlive the store.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image_decoder.h"
#include "platform/platform_services.h"
#include "platform/utf.h"
#include "source/staging_store.h"

namespace {

// A folder of its own for the campaign, with a video name in it.
const std::string& Folder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gifapi-fuzz-staged-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

// What happens to the staged file between its write and its read-back.
enum Swap : uint8_t { kNone, kReplaced, kRemoved, kLink, kFifo, kSwapCount };

void Put(const std::string& path, Swap swap) {
  const std::string other = path + ".other";
  switch (swap) {
    case kReplaced:
      if (std::FILE* f = std::fopen(other.c_str(), "wb")) std::fclose(f);
      std::rename(other.c_str(), path.c_str());
      break;
    case kRemoved:
      ::unlink(path.c_str());
      break;
    case kLink:
      ::unlink(path.c_str());
      if (::symlink("/etc/hostname", path.c_str()) != 0) std::abort();
      break;
    case kFifo:
      ::unlink(path.c_str());
      if (::mkfifo(path.c_str(), 0600) != 0) std::abort();
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started =
      (gifapi::platform::StartServices(), gifapi::platform::SetImageDecoderPixelLimit(int64_t{1} << 20), true);
  (void)started;
  const Swap swap = size > 0 ? static_cast<Swap>(data[size - 1] % kSwapCount) : kNone;
  const std::vector<uint8_t> png(data, data + (size > 0 ? size - 1 : 0));
  gifapi::StagingStore store;
  if (!store.PrepareStaging(gifapi::platform::Utf8ToUtf16(Folder() + "/clip.mp4")).ok()) std::abort();
  std::u16string path;
  if (!store.NewStagingFile(path).ok()) std::abort();
  store.ListStagedFile(path);
  const bool written = store.WriteStagedPng(path, png).ok();
  if (written != !png.empty()) std::abort();
  Put(gifapi::platform::Utf16ToUtf8(path), swap);
  gifapi::ArgbBuffer frame = gifapi::ArgbBuffer::Allocate(1, 1);
  const gifapi::Status read = store.ReadStagedFrame(0, frame);
  if (read.ok()) {
    if (swap != kNone || !frame.pixels || !gifapi::platform::ImageSizeIsAllowed(frame.width, frame.height) ||
        frame.stride != frame.width * 4)
      std::abort();
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.pixels.get());
    const size_t count = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    for (size_t i = 0; i < count; ++i, bytes += 4)
      if (bytes[0] > bytes[3] || bytes[1] > bytes[3] || bytes[2] > bytes[3]) std::abort();
  } else if (frame.pixels ||
             (read.code() != gifapi::ErrorCode::kNoRoomToStage && read.code() != gifapi::ErrorCode::kOutOfMemory)) {
    std::abort();
  }
  store.CleanupStaging();
  struct stat st;
  if (::stat((Folder() + "/tempgif").c_str(), &st) == 0) std::abort();
  return 0;
}
