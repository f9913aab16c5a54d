// Times a video conversion stage by stage on a real file.
//
//   video_stages_bench INPUT.mp4 OUTPUT.gif
//
// First the driver itself (defaults), timed from its progress checkpoints:
// reading and staging, palette (between the stages), encoding. Then the
// pieces of the reading stage on their own over the same file: decoding
// alone, and for the frames the default sampling keeps, YUV conversion,
// resampling, PNG staging and the histogram. One "name seconds" line each,
// on stderr (stdout carries the conversion's trace lines).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "api/converter_handle.h"
#include "convert/gif_converter_base.h"
#include "convert/run_conversion.h"
#include "platform/file_system.h"
#include "platform/png_writer.h"
#include "platform/utf.h"
#include "platform/video_reader.h"
#include "quant/color_weight_table.h"
#include "scale/scale_image.h"
#include "source/frame_layout.h"
#include "source/frame_pipeline.h"
#include "source/yuv_convert.h"

namespace {

using Clock = std::chrono::steady_clock;
using gifapi::platform::VideoSubtype;

// Uses steady_clock, so a change of the system time during a run can't distort or turn negative a
// measured span.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Three moments cut a driver run into reading, palette and encoding. The run's end is not stored
// here: main measures it through the total.
struct Checkpoints {
  Clock::time_point start, lastRead, firstEncode;
  bool encoding = false;
};
// Global because Mark is a plain function whose arguments are four integers, with no pointer
// through which main could hand it its own state.
Checkpoints marks;

// Step 0 overwrites lastRead on each call, so the last one stands as the end of reading. Step 1 is
// recorded once, guarded by encoding, so firstEncode keeps the earliest call. The gap between the
// two is what main prints as the palette stage. Returning 1 lets the conversion go on.
int32_t GIFAPI_CALL Mark(int32_t step, int32_t, int32_t, int32_t) {
  if (step == 0) marks.lastRead = Clock::now();
  if (step == 1 && !marks.encoding) {
    marks.encoding = true;
    marks.firstEncode = Clock::now();
  }
  return 1;
}

// The reading stage taken apart, with the default options.
bool TimePieces(const std::u16string& input, const std::u16string& stagingFolder) {
  using namespace gifapi;
  std::unique_ptr<platform::VideoReader> reader;
  if (!platform::CreateVideoReader(input, reader).ok()) return false;
  VideoSubtype subtype = VideoSubtype::None;
  // Tries the subtypes in this order and keeps the first the reader accepts. The order therefore
  // decides whether a YUV conversion is part of the measured work. If none is accepted, subtype
  // stays None and the reader's current format is used.
  for (VideoSubtype s : {VideoSubtype::RGB32, VideoSubtype::YUY2, VideoSubtype::IYUV, VideoSubtype::YV12}) {
    if (reader->SetOutputSubtype(platform::kFirstVideoStream, s).ok()) {
      subtype = s;
      break;
    }
  }
  uint32_t w = 0, h = 0, n = 0, d = 0;
  // The size is checked while still unsigned, before the casts below and before any buffer is
  // allocated from it.
  if (!reader->GetCurrentFormat(w, h, n, d).ok() || !SizeIsAllowed(w, h)) return false;
  const auto width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
  FrameOptions options;
  const OutputSize size = ChooseOutputSize(options, width, height);
  const auto outW = static_cast<int32_t>(size.width), outH = static_cast<int32_t>(size.height);

  ColorWeightTablePtr table = NewColorWeightTable();
  // Both buffers are allocated once and reused for each kept frame, so allocation stays out of the
  // per-frame timings.
  ArgbBuffer converted = ArgbBuffer::Allocate(width, height);
  ArgbBuffer scaled = ArgbBuffer::Allocate(outW, outH);
  double decode = 0, convert = 0, scale = 0, png = 0, histogram = 0;
  int kept = 0, frames = 0;
  int64_t accumulator = 0;
  bool first = true;
  (void)platform::MakeFolder(stagingFolder);
  for (;;) {
    platform::SampleRead read;
    // The decode time is added before the flags are looked at, so it also covers the read that
    // reports the end of the stream and reads that bring no usable sample.
    auto t = Clock::now();
    if (!reader->ReadSample(read).ok()) return false;
    decode += Seconds(t);
    if (read.flags & platform::kFlagEndOfStream) break;
    if (!read.hasSample || !read.bufferStatus.ok()) continue;
    ++frames;
    // Starts from the first frame's own timestamp rather than zero, so a stream that begins late
    // reaches the first threshold sooner.
    if (first) accumulator = read.time;
    first = false;
    accumulator += read.duration;
    // A frame is kept once the accumulated time reaches 500,000, and the remainder carries over.
    // With a start at 0 and durations of 400,000, frame 1 is dropped at 400,000, frame 2 is kept
    // at 800,000 leaving 300,000, and frame 3 is kept at 700,000 leaving 200,000. Resetting to
    // zero instead would lose the remainder and thin out the kept frames.
    if (accumulator < 500'000) continue;
    accumulator -= 500'000;
    ++kept;
    // pixels and stride describe the current stage's result and must change together. They start
    // at the reader's buffer and move to converted, then scaled, as those steps run. The stride
    // counts bytes, which is why views are built with FromByteStride.
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(read.buffer.data);
    int32_t stride = read.buffer.pitch;
    t = Clock::now();
    // A false return leaves pixels on the sample's own buffer, so such frames go on without a
    // copy.
    if (ConvertYuvFrame(subtype, read.buffer.data, stride, width, height, converted.pixels.get(), converted.stride)) {
      pixels = converted.pixels.get();
      stride = converted.stride;
    }
    convert += Seconds(t);
    if (size.scaled) {
      t = Clock::now();
      (void)ScaleImage(ArgbView::FromByteStride(pixels, stride, width, height), ViewOf(scaled), options.scaleMode,
                       -1.0f);
      scale += Seconds(t);
      pixels = scaled.pixels.get();
      stride = scaled.stride;
    }
    t = Clock::now();
    std::u16string file;
    // The timing takes in creating the file as well as encoding it. The removal below comes after
    // the clock is read, so it isn't counted, and it keeps the folder empty for RemoveEmptyFolder
    // at the end.
    if (platform::CreateUniqueFile(stagingFolder, u"tmp_", file).ok()) {
      (void)platform::WritePngRgb(file, pixels, stride, outW, outH);
    }
    png += Seconds(t);
    if (!file.empty()) (void)platform::RemoveFile(file);
    t = Clock::now();
    AddFrameToHistogram(*table, ArgbView::FromByteStride(pixels, stride, outW, outH));
    histogram += Seconds(t);
  }
  (void)platform::RemoveEmptyFolder(stagingFolder);
  // Indexed by the numeric value of VideoSubtype, so the names must stay in the order of that
  // enum.
  const char* subtypeName[] = {"none", "RGB32", "YUY2", "IYUV", "YV12"};
  std::fprintf(stderr, "pieces: %d frames read, %d kept, subtype %s, %dx%d -> %dx%d\n", frames, kept,
               subtypeName[static_cast<int>(subtype)], width, height, outW, outH);
  std::fprintf(stderr,
               "piece.decode %.3f\npiece.yuv_convert %.3f\npiece.scale %.3f\npiece.png_staging %.3f\n"
               "piece.histogram %.3f\n",
               decode, convert, scale, png, histogram);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: video_stages_bench INPUT OUTPUT.gif\n");
    return 2;
  }
  const std::u16string input = gifapi::platform::Utf8ToUtf16(argv[1]);
  const std::u16string output = gifapi::platform::Utf8ToUtf16(argv[2]);

  gifapi::ConverterHandle handle;
  handle.inputs = {input};
  handle.callback = Mark;
  // The trace lines go to stdout, the figures to stderr.
  marks.start = Clock::now();
  const int32_t result =
      gifapi::RunConversion(handle.inputs, handle.converter, output, handle, handle, handle.pool).ok() ? 1 : 0;
  const double total = Seconds(marks.start);
  if (result != 1) {
    std::fprintf(stderr, "conversion failed\n");
    return 1;
  }
  const double reading = std::chrono::duration<double>(marks.lastRead - marks.start).count();
  const double palette = std::chrono::duration<double>(marks.firstEncode - marks.lastRead).count();
  // Encoding is what remains of the total after reading and palette, so it includes closing the
  // output and whatever else follows the first step 1 call.
  std::fprintf(stderr, "stage.read_and_stage %.3f\nstage.palette %.3f\nstage.encode %.3f\nstage.total %.3f\n", reading,
               palette, total - reading - palette, total);
  std::fflush(stderr);
  // The staging folder lies next to the input, so the input's folder has to be writable for the
  // PNG figures to mean anything.
  const std::u16string staging = gifapi::platform::FolderOf(input) + u"tempgif-bench/";
  return TimePieces(input, staging) ? 0 : 1;
}
