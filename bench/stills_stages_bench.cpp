// Times the still-image conversion stage by stage on real files, then the
// whole conversion through the driver, in one run.
//
//   stills_stages_bench [--width N] [--threads T] OUTPUT_PREFIX IMAGE...
//
// Writes OUTPUT_PREFIX-stages.gif (the stages run one by one, as the driver
// runs them) and OUTPUT_PREFIX.gif (the driver itself), and prints one
// "name seconds" line per stage and for the whole. whole_frame_remap is an
// extra remap of every whole frame, timed apart and left out of the total:
// it shows how much of encode is dithering rather than comparison and LZW.
// The driver runs with T threads (1), and its whole is split where its
// progress calls change stage: reading up to the last image's turn, then
// that image and the palette, then writing.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/converter_handle.h"
#include "common/thread_pool.h"
#include "convert/stills_to_gif.h"
#include "gif/frame_encoder.h"
#include "gif/gif_writer.h"
#include "platform/utf.h"
#include "quant/build_palette.h"
#include "quant/color_weight_table.h"
#include "quant/remap_dithered.h"
#include "scale/scale_image.h"
#include "source/load_image_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct StageTimes {
  double load = 0, histogram = 0, palette = 0, open = 0, scale = 0, encode = 0;
  double remap = 0;  // a separate whole-frame remap, for the share of encode that is dithering
};

// The driver's flow (default options apart from the width), each stage timed
// on its own.
bool RunStages(const std::vector<std::u16string>& inputs, const std::u16string& output, int32_t width, StageTimes& t) {
  using namespace gifapi;
  ColorWeightTablePtr table = NewColorWeightTable();
  ArgbBuffer image;
  int32_t lastW = 0, lastH = 0;
  for (const auto& path : inputs) {
    auto start = Clock::now();
    const bool ok = LoadImageFile(path, image).ok();
    t.load += Seconds(start);
    if (!ok) continue;
    lastW = image.width;
    lastH = image.height;
    start = Clock::now();
    AddFrameToHistogram(*table, ViewOf(image));
    t.histogram += Seconds(start);
  }
  image.Reset();
  if (lastW <= 0) return false;
  const auto size = ScaledOutputSize({lastW, lastH}, width);
  if (!size) return false;

  auto start = Clock::now();
  ColormapPtr palette = BuildPalette(*table);
  t.palette = Seconds(start);

  start = Clock::now();
  GifWriter writer;
  if (!writer.Open(output, size->width, size->height, *palette, 0xFFFF).ok()) return false;
  t.open = Seconds(start);

  ArgbBuffer previous;
  for (const auto& path : inputs) {
    start = Clock::now();
    const bool ok = LoadImageFile(path, image).ok();
    t.load += Seconds(start);
    if (!ok) continue;
    start = Clock::now();
    ArgbBuffer frame = ArgbBuffer::Allocate(size->width, size->height);
    (void)ScaleImage(ViewOf(image), ViewOf(frame), 7, -1.0f);  // mode 7 is always taken
    image.Reset();
    t.scale += Seconds(start);
    {
      IndexBuffer indices = IndexBuffer::Allocate(frame.width, frame.height);
      start = Clock::now();
      RemapDithered(frame, indices, *palette);
      t.remap += Seconds(start);
    }
    start = Clock::now();
    if (!WriteFrame(writer, frame, previous, 500000, *palette).ok()) return false;
    t.encode += Seconds(start);
    previous = std::move(frame);
  }
  start = Clock::now();
  const bool closed = writer.Close().ok();
  t.encode += Seconds(start);
  return closed;
}

// When the driver's progress calls change stage.
class PhaseClock final : public gifapi::ProgressSink {
 public:
  bool ReportProgress(int32_t step, int32_t, int32_t, int32_t) override {
    const auto now = Clock::now();
    if (step == 0) lastRead_ = now;
    if (step == 1 && !writing_) {
      writing_ = true;
      firstWrite_ = now;
    }
    return true;
  }
  void Print(Clock::time_point start, Clock::time_point end) const {
    const auto seconds = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double>(b - a).count();
    };
    std::printf("driver_reading %.3f\ndriver_last_image_and_palette %.3f\ndriver_writing %.3f\n",
                seconds(start, lastRead_), seconds(lastRead_, firstWrite_), seconds(firstWrite_, end));
  }

 private:
  bool writing_ = false;
  Clock::time_point lastRead_{}, firstWrite_{};
};

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 540;
  int32_t threads = 1;
  int arg = 1;
  for (; arg + 1 < argc; arg += 2) {
    if (std::strcmp(argv[arg], "--width") == 0) {
      width = std::atoi(argv[arg + 1]);
    } else if (std::strcmp(argv[arg], "--threads") == 0) {
      threads = std::atoi(argv[arg + 1]);
    } else {
      break;
    }
  }
  if (argc - arg < 2) {
    std::fprintf(stderr, "usage: %s [--width N] [--threads T] OUTPUT_PREFIX IMAGE...\n", argv[0]);
    return 2;
  }
  const std::string prefix = argv[arg++];
  std::vector<std::u16string> inputs;
  for (; arg < argc; ++arg) inputs.push_back(gifapi::platform::Utf8ToUtf16(argv[arg]));

  StageTimes t;
  const auto stagesStart = Clock::now();
  if (!RunStages(inputs, gifapi::platform::Utf8ToUtf16(prefix + "-stages.gif"), width, t)) {
    std::fprintf(stderr, "stage run failed\n");
    return 1;
  }
  const double stagesTotal = Seconds(stagesStart) - t.remap;

  gifapi::ConverterHandle handle;
  handle.width = width;
  std::unique_ptr<gifapi::ThreadPool> pool;
  if (threads > 1) pool = std::make_unique<gifapi::ThreadPool>(threads);
  PhaseClock phases;
  const auto wholeStart = Clock::now();
  int32_t result;
  {
    gifapi::StillsToGif converter;
    converter.inputs = inputs;
    result = converter.Convert(gifapi::platform::Utf8ToUtf16(prefix + ".gif"), handle, phases, pool.get()).ok() ? 1 : 0;
  }
  const auto wholeEnd = Clock::now();
  const double whole = std::chrono::duration<double>(wholeEnd - wholeStart).count();
  if (result != 1) {
    std::fprintf(stderr, "conversion failed\n");
    return 1;
  }
  std::printf(
      "load %.3f\nhistogram %.3f\npalette %.3f\nopen %.3f\nscale %.3f\nencode %.3f\n"
      "whole_frame_remap %.3f\nstages_total %.3f\nwhole %.3f\n",
      t.load, t.histogram, t.palette, t.open, t.scale, t.encode, t.remap, stagesTotal, whole);
  phases.Print(wholeStart, wholeEnd);
  return 0;
}
