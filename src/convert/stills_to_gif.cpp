#include "convert/stills_to_gif.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "common/ordered_slots.h"
#include "common/scope_exit.h"
#include "common/thread_pool.h"
#include "common/time_units.h"
#include "convert/conversion_status.h"
#include "convert/encode_ahead.h"
#include "gif/frame_encoder.h"
#include "gif/transparent_frame_encoder.h"
#include "platform/platform_services.h"
#include "quant/alpha_pixels.h"
#include "quant/build_palette.h"
#include "scale/scale_frame.h"
#include "source/load_image_file.h"

namespace gifapi {

namespace {

constexpr int32_t kSteps = 2;

// A GIF screen whose frames can also be held in memory.
bool IsScreenSize(int64_t width, int64_t height) {
  return SizeIsAllowed(width, height) && width <= kMaxGifSide && height <= kMaxGifSide;
}

// What images may cost while they are worked on ahead of their turn with
// threads: the window of images in flight shrinks with their size (a
// 12-megapixel photo waiting with its weights holds some 100 MB, a 1080p one
// 17 MB).
constexpr int64_t kAheadBudgetBytes = int64_t{192} << 20;
constexpr size_t kAheadSpare = 2;             // images ahead beyond one per thread
constexpr int64_t kWeighedBytesPerPixel = 8;  // the pixels and their weights
constexpr int64_t kLoadedBytesPerPixel = 4;

size_t AheadWindow(const ThreadPool& pool, int64_t pixels, int64_t bytesPerPixel) {
  const size_t most = static_cast<size_t>(pool.Threads()) + kAheadSpare;
  if (pixels <= 0) return 1;  // the first image shows what they cost
  const int64_t fit = kAheadBudgetBytes / (pixels * bytesPerPixel);
  return std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(fit, 1)), 1, most);
}

// An image of stage 0 with its histogram weights, made on the pool, and its
// output frame when it is kept for stage 1.
struct WeighedImage {
  ArgbBuffer image;  // null pixels when it did not load
  Status load;       // why not
  AlignedArray<float> weights;
  ArgbBuffer kept;
  bool translucent = false;  // then neither weighed nor kept: the calling thread flattens it
};

// How stage 1 turns an image into a frame.
struct FramePlan {
  StillSize output;
  bool direct = false;  // the image itself is the frame
  int32_t mode = 0;
  bool operator==(const FramePlan& o) const {
    return output.width == o.output.width && output.height == o.output.height && direct == o.direct && mode == o.mode;
  }
};

// The frame of an image that is not its own frame.
ArgbBuffer ScaledFrame(const ArgbBuffer& image, const FramePlan& plan) {
  return ScaleToNewFrame(image.pixels.get(), image.stride, image.width, image.height, plan.output.width,
                         plan.output.height, plan.mode);
}

// Stage 1 decodes every image again, unless its frame was made in stage 0:
// frames are kept while they fit this budget and the plan made from the
// first image still holds after the last (the output size follows the last
// image that loads).
constexpr int64_t kKeptFramesBudgetBytes = int64_t{96} << 20;

std::optional<FramePlan> PlanFor(StillSize loaded, bool keepInputSize, int32_t setWidth, int32_t mode) {
  FramePlan plan;
  plan.mode = mode;
  if (keepInputSize) {
    if (!IsScreenSize(loaded.width, loaded.height)) return std::nullopt;
    plan.output = loaded;
  } else {
    const std::optional<StillSize> scaled = ScaledOutputSize(loaded, setWidth);
    if (!scaled) return std::nullopt;
    plan.output = *scaled;
  }
  plan.direct = keepInputSize || (plan.output.width == loaded.width && plan.output.height == loaded.height);
  return plan;
}

// No input gave an image: named by the first.
Status NoneRead(const std::vector<std::u16string>& inputs) {
  const Status first = CannotRead(inputs.empty() ? std::u16string() : inputs.front());
  return inputs.size() > 1 ? Status(first.code(), first.message() + " nor any other input") : first;
}

}  // namespace

std::optional<StillSize> ScaledOutputSize(StillSize loaded, int32_t setWidth) {
  if (loaded.width <= 0 || loaded.height <= 0) return std::nullopt;
  // 64-bit, so that a product beyond 32 bits cannot wrap; where the 32-bit
  // product fits the quotient is the same.
  const int64_t height = int64_t{loaded.height} * setWidth / loaded.width;
  if (!IsScreenSize(setWidth, height)) return std::nullopt;
  return StillSize{setWidth, static_cast<int32_t>(height)};
}

Status StillsToGif::Convert(const std::u16string& path, const ConversionSettings& settings, ProgressSink& progress,
                            ThreadPool* pool) {
  outputPath = path;
  const int32_t fps = settings.fps;
  if (fps <= 0) return Status(ErrorCode::kInvalidArgument, "the frame rate is not positive");
  if (!weightTable) return Status(ErrorCode::kInvalidArgument, "a converter converts once");
  const int64_t duration = kTicksPerSecond / fps;
  const int32_t loopCount = settings.loop & 0xFFFF;
  const int32_t setWidth = settings.width;
  const int32_t stageCount = static_cast<int32_t>(std::min<size_t>(inputs.size(), INT32_MAX));

  const bool loadOnWorkers = LoadsOnAnyThread();

  StillSize loaded;
  // Set when some image has alpha below 255: the GIF then keeps transparency.
  bool transparent = false;
  // The plan of the first image that loads, and the frames made with it.
  std::optional<FramePlan> plan;
  bool planned = false;
  std::vector<ArgbBuffer> kept(static_cast<size_t>(stageCount));
  int64_t keptBytes = 0;
  auto firstLoaded = [&](StillSize size) {
    if (planned) return;
    planned = true;
    plan = PlanFor(size, settings.inputWidth, setWidth, EffectiveScaleMode(settings));
  };
  // Keeps image i's frame while the budget allows; `scaled` is the frame
  // when it was made already.
  auto keep = [&](size_t i, ArgbBuffer& image, ArgbBuffer&& scaled) {
    if (!plan) return;
    const StillSize size = plan->direct ? StillSize{image.width, image.height} : plan->output;
    const int64_t bytes = int64_t{size.width} * size.height * 4;
    if (keptBytes + bytes > kKeptFramesBudgetBytes) return;
    keptBytes += bytes;
    if (plan->direct) {
      kept[i] = std::move(image);
    } else {
      kept[i] = scaled.pixels ? std::move(scaled) : ScaledFrame(image, *plan);
    }
  };
  if (pool) {
    // Loaded, weighed and scaled ahead on the pool; summed into the table
    // here, in order.
    OrderedSlots<WeighedImage> ahead(pool, static_cast<size_t>(stageCount));
    size_t queued = 0;
    int64_t lastPixels = 0;
    int64_t keptAhead = 0;  // bytes of frames the queued tasks will keep
    for (int32_t i = 0; i < stageCount; ++i) {
      if (!progress.ReportProgress(0, kSteps, i, stageCount)) return StoppedByHost();
      const size_t end = std::min(static_cast<size_t>(stageCount),
                                  static_cast<size_t>(i) + AheadWindow(*pool, lastPixels, kWeighedBytesPerPixel));
      for (; queued < end; ++queued) {
        std::shared_ptr<ArgbBuffer> early;
        Status earlyLoad;
        if (!loadOnWorkers) {
          early = std::make_shared<ArgbBuffer>();
          earlyLoad = LoadImageFile(inputs[queued], *early);
          if (!earlyLoad.ok()) early->Reset();
        }
        std::optional<FramePlan> keepWith;
        if (plan && !plan->direct) {
          const int64_t bytes = int64_t{plan->output.width} * plan->output.height * 4;
          if (keptAhead + bytes <= kKeptFramesBudgetBytes) {
            keptAhead += bytes;
            keepWith = plan;
          }
        }
        ahead.Queue(queued, [this, queued, early, earlyLoad, keepWith] {
          WeighedImage w;
          if (early) {
            w.image = std::move(*early);
            w.load = earlyLoad;
          } else if (w.load = LoadImageFile(inputs[queued], w.image); !w.load.ok()) {
            return w;
          }
          if (!w.image.pixels) return w;
          if (HasTranslucentPixel(w.image)) {
            w.translucent = true;
            return w;
          }
          w.weights = FrameWeights(w.image.pixels.get(), w.image.stride, w.image.width, w.image.height);
          if (keepWith) w.kept = ScaledFrame(w.image, *keepWith);
          return w;
        });
      }
      WeighedImage w = ahead.Take(static_cast<size_t>(i));
      // Running out is no reason to leave an image out.
      if (w.load.code() == ErrorCode::kOutOfMemory) return w.load;
      if (!w.image.pixels) continue;
      loaded = {w.image.width, w.image.height};
      lastPixels = int64_t{w.image.width} * w.image.height;
      firstLoaded(loaded);
      if (w.translucent) {
        // As one thread adds it; such an image is loaded again for stage 1.
        transparent = true;
        FlattenAlpha(w.image);
        AddOpaquePixelsToHistogram(*weightTable, w.image);
        continue;
      }
      AddFrameWeights(*weightTable, w.image.pixels.get(), w.image.stride, w.image.width, w.image.height,
                      w.weights.get());
      keep(static_cast<size_t>(i), w.image, std::move(w.kept));
    }
  } else {
    ArgbBuffer image;
    for (int32_t i = 0; i < stageCount; ++i) {
      if (!progress.ReportProgress(0, kSteps, i, stageCount)) return StoppedByHost();
      if (const Status load = LoadImageFile(inputs[static_cast<size_t>(i)], image); !load.ok()) {
        // Running out is no reason to leave an image out.
        if (load.code() == ErrorCode::kOutOfMemory) return load;
        continue;
      }
      loaded = {image.width, image.height};
      firstLoaded(loaded);
      // A translucent image is flattened in place by the histogram, so it is
      // not kept: stage 1 scales it as loaded.
      if (AddStillToHistogram(*weightTable, image)) {
        transparent = true;
      } else {
        keep(static_cast<size_t>(i), image, ArgbBuffer{});
      }
      image.Reset();
    }
  }
  if (loaded.width <= 0 || loaded.height <= 0) return NoneRead(inputs);

  const std::optional<FramePlan> finalPlan =
      PlanFor(loaded, settings.inputWidth, setWidth, EffectiveScaleMode(settings));
  if (!finalPlan) return OutputTooLarge();
  const StillSize output = finalPlan->output;

  ColormapPtr palette = BuildPalette(std::move(weightTable), pool, PaletteColorsOf(settings));
  if (!(plan == finalPlan)) kept.clear();  // made for another output
  kept.resize(static_cast<size_t>(stageCount));
  // A stream cut short, by a stop or an exception, is still a complete GIF;
  // one whose writes failed is removed.
  const ScopeExit closeOutput([this] { (void)writer.Close(); });
  GIFAPI_RETURN_IF_ERROR(OpenOutput(outputPath, output.width, output.height, *palette, loopCount));
  // Destroyed before `closeOutput`: a frame it holds back is written on every
  // way out.
  std::optional<TransparentFrameEncoder> transparentEncoder;
  if (transparent) transparentEncoder.emplace(writer);

  // Image i's frame: kept from stage 0, or loaded again and scaled. With a
  // pool each task touches only its own entries of `kept` and `reloads`.
  std::vector<Status> reloads(static_cast<size_t>(stageCount));
  // A frame lost to memory or descriptors running out: the GIF begun goes.
  const auto ranOut = [&](size_t i) {
    if (reloads[i].code() != ErrorCode::kOutOfMemory) return false;
    writer.Abandon();
    return true;
  };
  auto frameOf = [&](size_t i, ArgbBuffer& frame) {
    if (kept[i].pixels) {
      frame = std::move(kept[i]);
      return true;
    }
    ArgbBuffer image;
    if (reloads[i] = LoadImageFile(inputs[i], image); !reloads[i].ok()) return false;
    frame = finalPlan->direct ? std::move(image) : ScaledFrame(image, *finalPlan);
    return true;
  };
  if (pool && !transparent) {
    // Each image is loaded, scaled and encoded ahead on the pool; the frames
    // are written here, in order.
    const int64_t sourcePixels = int64_t{loaded.width} * loaded.height;
    EncodeAhead ahead(pool, static_cast<size_t>(stageCount), AheadWindow(*pool, sourcePixels, kLoadedBytesPerPixel),
                      frameOf, loadOnWorkers, *palette, {writer.ScreenWidth(), writer.ScreenHeight()});
    for (int32_t i = 0; i < stageCount; ++i) {
      if (!progress.ReportProgress(1, kSteps, i, stageCount))
        return StoppedByHost();  // frames so far stay, closed below
      std::optional<PreparedFrame> frame = ahead.Take(static_cast<size_t>(i));
      if (ranOut(static_cast<size_t>(i))) return reloads[static_cast<size_t>(i)];
      if (frame && writer.IsOpen()) {
        frame->delay = DelayOf(duration);
        GIFAPI_RETURN_IF_ERROR(PutPreparedFrame(writer, *frame));
      }
    }
    FreeColormap(std::move(palette));
    return writer.Close();
  }

  ArgbBuffer previous;
  for (int32_t i = 0; i < stageCount; ++i) {
    if (!progress.ReportProgress(1, kSteps, i, stageCount)) return StoppedByHost();  // frames so far stay, closed below
    ArgbBuffer frame;
    if (!frameOf(static_cast<size_t>(i), frame)) {
      if (ranOut(static_cast<size_t>(i))) return reloads[static_cast<size_t>(i)];
      continue;
    }
    if (transparentEncoder) {
      FlattenAlpha(frame);
      GIFAPI_RETURN_IF_ERROR(transparentEncoder->Write(frame, duration, *palette));
    } else {
      GIFAPI_RETURN_IF_ERROR(WriteFrame(frame, previous, duration, *palette));
    }
    previous = std::move(frame);
  }
  if (transparentEncoder) GIFAPI_RETURN_IF_ERROR(transparentEncoder->Finish());
  previous.Reset();
  FreeColormap(std::move(palette));
  return writer.Close();
}

}  // namespace gifapi
