// WebP containers through the video reader: the input is what follows the
// file's RIFF/WEBP header, which the target puts in front (with the true
// length, or one far beyond the end when the last byte is odd), so that the
// fuzzer spends its time on the chunks. Every frame must come whole, opaque,
// in order, and the frames' durations must add up to the file's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_input_file.h"
#include "platform/video_reader.h"

using namespace gifapi::platform;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small canvases keep each input quick; a claimed size above it is refused.
  static const bool limited = (SetVideoDecoderLimits(1, int64_t{1} << 16), true);
  static FuzzInputFile input;
  (void)limited;
  if (size < 1 || size > (1u << 24)) return 0;
  const uint8_t option = data[size - 1];
  const size_t body = size - 1;
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  const uint32_t length = (option & 1) ? 0xFFFFFFF0u : static_cast<uint32_t>(body + 4);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  file.insert(file.end(), data, data + body);

  std::unique_ptr<VideoReader> reader;
  if (!CreateVideoReader(input.Hold(file.data(), file.size()), reader).ok()) return 0;
  Check(reader != nullptr);
  Check(!reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::YUY2).ok());
  Check(reader->SetOutputSubtype(kFirstVideoStream, VideoSubtype::RGB32).ok());
  uint32_t w = 0, h = 0, num = 0, den = 0;
  Check(reader->GetCurrentFormat(w, h, num, den).ok() && w > 0 && h > 0 && uint64_t{w} * h <= (1u << 16));
  int64_t duration = 0;
  Check(reader->GetDuration(duration).ok() && duration > 0);

  int64_t end = 0;
  for (int reads = 0; reads < 2000; ++reads) {
    SampleRead read;
    Check(reader->ReadSample(read).ok());
    if (read.flags & kFlagEndOfStream) {
      Check(!read.hasSample && read.time == duration);
      return 0;
    }
    Check(read.hasSample && read.durationStatus.ok() && read.time == end && read.duration > 0);
    end += read.duration;
    if (!read.bufferStatus.ok()) continue;
    const FrameBuffer& b = read.buffer;
    Check(b.data != nullptr && b.pitch == static_cast<int32_t>(w * 4) && b.length == uint64_t{w} * h * 4);
    for (size_t i = 3; i < b.length; i += 4) Check(b.data[i] == 255);
  }
  return 0;
}
