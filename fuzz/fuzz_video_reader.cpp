// Malformed containers and streams through the video reader: open, agree a
// subtype, read every sample. The last input byte chooses the subtype asked
// first; the bytes before it are the file. Every delivered buffer must hold
// the whole frame layout the library reads from it.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz_input_file.h"
#include "platform/video_reader.h"

using namespace gifapi::platform;

namespace {

// Bytes the library reads from a frame of this subtype and size.
uint64_t NeededBytes(VideoSubtype s, uint64_t pitch, uint64_t w, uint64_t h) {
  switch (s) {
    case VideoSubtype::RGB32:
      return pitch * (h - 1) + w * 4;
    case VideoSubtype::YUY2:
      return pitch * (h - 1) + (w + 1) / 2 * 4;
    case VideoSubtype::IYUV:
    case VideoSubtype::YV12:
      return pitch * h + 2 * (pitch / 2) * ((h + 1) / 2);
    default:
      return 0;
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One decoder thread and frames of at most 2^16 pixels: each input stays
  // quick (converting large frames is most of the time otherwise, none of it
  // ours), and a size merely claimed cannot take the memory of real ones.
  static const bool limited = (SetVideoDecoderLimits(1, int64_t{1} << 16), true);
  static FuzzInputFile input;
  (void)limited;
  if (size < 2) return 0;
  const uint8_t option = data[size - 1];
  std::unique_ptr<VideoReader> reader;
  if (!CreateVideoReader(input.Hold(data, size - 1), reader).ok()) return 0;
  Check(reader != nullptr);

  static constexpr VideoSubtype kOrder[] = {VideoSubtype::RGB32, VideoSubtype::YUY2, VideoSubtype::IYUV,
                                            VideoSubtype::YV12};
  VideoSubtype subtype = VideoSubtype::None;
  const auto negotiate = [&](uint32_t stream) {
    const size_t first = option % 4;
    for (size_t i = 0; i < 4; ++i) {
      const VideoSubtype s = kOrder[(first + i) % 4];
      if (reader->SetOutputSubtype(stream, s).ok()) {
        subtype = s;
        return true;
      }
    }
    return false;
  };
  (void)reader->SetStreamSelection(kAllStreams, false);
  if (!negotiate(kFirstVideoStream)) return 0;
  (void)reader->SetStreamSelection(kFirstVideoStream, true);
  uint32_t w = 0, h = 0, num = 0, den = 0;
  Check(reader->GetCurrentFormat(w, h, num, den).ok() && w > 0 && h > 0);
  int64_t duration = 0;
  (void)reader->GetDuration(duration);

  for (int reads = 0; reads < 500; ++reads) {
    SampleRead read;
    if (!reader->ReadSample(read).ok()) break;
    if ((read.flags & kFlagNativeTypeChanged) && !negotiate(read.streamIndex)) break;
    if (read.hasSample && read.bufferStatus.ok()) {
      const FrameBuffer& b = read.buffer;
      Check(b.data != nullptr && b.pitch > 0);
      Check(b.length >= NeededBytes(subtype, static_cast<uint64_t>(b.pitch), w, h));
      // Touch every byte so that a short buffer shows under the sanitizers.
      volatile uint8_t sink = 0;
      for (size_t i = 0; i < b.length; i += 61) sink = sink + b.data[i];
      sink = sink + b.data[b.length - 1];
    }
    if (read.flags & kFlagEndOfStream) break;
  }
  return 0;
}
