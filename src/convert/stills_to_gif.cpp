#include "convert/stills_to_gif.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "common/ahead_window.h"
#include "common/scope_exit.h"
#include "common/time_units.h"
#include "convert/conversion_status.h"
#include "convert/edit_checks.h"
#include "convert/encode_ahead.h"
#include "convert/play_order.h"
#include "gif/frame_sequence.h"
#include "platform/utf.h"
#include "quant/alpha_pixels.h"
#include "quant/color_weight_table_adder.h"
#include "quant/streamed_weights.h"
#include "source/frame_transform.h"
#include "source/load_image_file.h"

namespace gifapi {

namespace {

constexpr int32_t kSteps = 2;

// A GIF screen whose frames can also be held in memory.
bool IsScreenSize(int64_t width, int64_t height) {
  return SizeIsAllowed(width, height) && width <= kMaxGifSide && height <= kMaxGifSide;
}

// What an image costs while it waits with its weights: its pixels and their
// weights by table part (colour and weight).
constexpr int64_t kWeighedBytesPerPixel = 12;
// Weights of images waiting to be summed: two 1080p images.
constexpr size_t kSummingBudgetBytes = size_t{32} << 20;
// Images up to this size are weighed where they were loaded; larger ones
// on the calling thread, a row at a time, which for them is faster than
// whole maps and no slower than one thread.
constexpr int64_t kWeighAheadMaxPixels = kStreamedWeightsFrom;
// Nothing is decoded ahead of an image above this size (4096 x 4096).
constexpr int64_t kDecodeAheadMaxPixels = int64_t{1} << 24;

// Stage 1 decodes every image again, unless its frame was made in stage 0:
// frames are kept while they fit this budget and the plan made from the
// first image still holds after the last (the output size follows the last
// image that loads).
constexpr int64_t kKeptFramesBudgetBytes = int64_t{96} << 20;

// How stage 1 turns an image into a frame.
struct FramePlan {
  StillSize output;
  bool direct = false;  // the image itself is the frame
  int32_t mode = 0;
  bool keepSize = false;  // images are never enlarged
  bool operator==(const FramePlan& o) const {
    return output.width == o.output.width && output.height == o.output.height && direct == o.direct && mode == o.mode;
  }
  // Images are cropped as they load.
  FrameShape Shape() const { return FrameShape{Orientation{}, CropRect{}, !direct, output.width, output.height, mode}; }
};

std::optional<FramePlan> PlanFor(StillSize loaded, bool keepSize, int32_t setWidth, int32_t setHeight, int32_t mode) {
  FramePlan plan;
  plan.mode = mode;
  plan.keepSize = keepSize;
  if (keepSize) {
    if (!IsScreenSize(loaded.width, loaded.height)) return std::nullopt;
    plan.output = loaded;
  } else {
    const std::optional<StillSize> scaled = ScaledOutputSize(loaded, setWidth, setHeight);
    if (!scaled) return std::nullopt;
    plan.output = *scaled;
  }
  plan.direct = keepSize || (plan.output.width == loaded.width && plan.output.height == loaded.height);
  return plan;
}

// Whether an image of `size` fills the canvas when stretched to it: its
// aspect is the canvas's within the pixel the canvas size was rounded to.
bool FillsCanvas(StillSize size, const FramePlan& plan) {
  if (size.width == plan.output.width && size.height == plan.output.height) return true;
  if (plan.keepSize || size.width <= 0 || size.height <= 0) return false;
  const int64_t w = plan.output.width, h = plan.output.height;
  const auto near = [](int64_t a, int64_t b) { return a - b <= 1 && b - a <= 1; };
  return near(w * size.height / size.width, h) || near(h * size.width / size.height, w);
}

// Where an image that does not fill the canvas is shown: its aspect kept,
// fitted inside the canvas (with --keep-size only ever shrunk), centred.
struct Placed {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
Placed PlaceOnCanvas(StillSize size, const FramePlan& plan) {
  const int32_t w = plan.output.width, h = plan.output.height;
  BoxSize box{size.width, size.height};
  if (!plan.keepSize || size.width > w || size.height > h) box = FitInBox(size.width, size.height, w, h);
  const auto bw = static_cast<int32_t>(std::min<int64_t>(box.width, w));
  const auto bh = static_cast<int32_t>(std::min<int64_t>(box.height, h));
  return {(w - bw) / 2, (h - bh) / 2, bw, bh};
}

// Any image that loaded and does not fill the canvas: the set then has a
// transparent margin.
bool AnyMargin(const std::vector<StillSize>& sizes, const FramePlan& plan) {
  return std::any_of(sizes.begin(), sizes.end(),
                     [&plan](StillSize size) { return size.width > 0 && !FillsCanvas(size, plan); });
}

// The frame of an image that is not its own frame, the image left as it is.
// One that does not fill the canvas is fitted in and the margin left clear.
ArgbBuffer ScaledFrame(const ArgbBuffer& image, const FramePlan& plan) {
  const DecodedView view{platform::VideoSubtype::RGB32, reinterpret_cast<const uint8_t*>(image.pixels.get()),
                         image.stride, image.width, image.height};
  const StillSize size{image.width, image.height};
  const bool same = size.width == plan.output.width && size.height == plan.output.height;
  if (same && plan.direct) return CopyPixels(ViewOf(image));
  if (FillsCanvas(size, plan)) {
    return ShapeFrame(view,
                      FrameShape{Orientation{}, CropRect{}, true, plan.output.width, plan.output.height, plan.mode});
  }
  const Placed placed = PlaceOnCanvas(size, plan);
  const bool scaled = placed.width != image.width || placed.height != image.height;
  const ArgbBuffer picture =
      ShapeFrame(view, FrameShape{Orientation{}, CropRect{}, scaled, placed.width, placed.height, plan.mode});
  ArgbBuffer canvas = ArgbBuffer::Allocate(plan.output.width, plan.output.height);
  for (int32_t y = 0; y < canvas.height; ++y) std::fill_n(canvas.Row(y), canvas.width, 0u);
  for (int32_t y = 0; y < placed.height; ++y)
    std::copy_n(picture.Row(y), placed.width, canvas.Row(placed.top + y) + placed.left);
  return canvas;
}

// An image's frame, the image given up: moved when it is its own frame.
ArgbBuffer FrameOfImage(ArgbBuffer image, const FramePlan& plan) {
  if (image.width == plan.output.width && image.height == plan.output.height) {
    return ShapeImage(std::move(image), plan.Shape());
  }
  return ScaledFrame(image, plan);
}

FramePlan PlanOf(const FrameShape& shape, bool keepSize) {
  FramePlan plan;
  plan.keepSize = keepSize;
  plan.output = {shape.width, shape.height};
  plan.direct = !shape.scaled;
  plan.mode = shape.scaleMode;
  return plan;
}

// Ok unless the plan's area filter would enlarge an image of `sizes` (one
// for each input).
Status AreaFilterFitsImages(const FramePlan& plan, const std::vector<StillSize>& sizes,
                            const std::vector<std::u16string>& inputs) {
  for (size_t i = 0; i < sizes.size() && i < inputs.size(); ++i) {
    const StillSize size = sizes[i];
    if (size.width <= 0) continue;
    int64_t width = plan.output.width, height = plan.output.height;
    if (!FillsCanvas(size, plan)) {
      const Placed placed = PlaceOnCanvas(size, plan);
      width = placed.width;
      height = placed.height;
    } else if (size.width == plan.output.width && size.height == plan.output.height) {
      continue;
    }
    GIFAPI_RETURN_IF_ERROR(
        AreaFilterFits(plan.mode, size.width, size.height, width, height, platform::Utf16ToUtf8(inputs[i])));
  }
  return Status::Ok();
}

// An image of stage 0, weighed where it was loaded, with its output frame
// when it is kept for stage 1.
struct WeighedImage {
  WeighedFrame weighed;  // null pixels when it did not load
  Status load;           // why it did not
  ArgbBuffer kept;
  bool translucent = false;  // then flattened, after its kept frame was made
};

WeighedImage Weighed(ArgbBuffer image, Status load, bool ahead, const std::optional<FramePlan>& keepWith) {
  WeighedImage w;
  w.load = std::move(load);
  if (!image.pixels) return w;
  // Stage 1 flattens a frame after scaling, so a kept frame is made from
  // the image as it loaded.
  if (keepWith) w.kept = ScaledFrame(image, *keepWith);
  // A large image's weights are summed as they are computed, as on one
  // thread: several threads must not multiply what a hostile file costs.
  const bool weighAhead = ahead && int64_t{image.width} * image.height <= kWeighAheadMaxPixels;
  if (HasTranslucentPixel(image)) {
    w.translucent = true;
    FlattenAlpha(image);
    w.weighed = Weigh(std::move(image), weighAhead, true);
    return w;
  }
  w.weighed = Weigh(std::move(image), weighAhead);
  return w;
}

// An image as LoadPicture left it, on its way to be weighed.
struct LoadedImage {
  ArgbBuffer image;
  Status load;
};

// No input gave an image: named by the first.
Status NoneRead(const std::vector<std::u16string>& inputs) {
  const Status first = CannotRead(inputs.empty() ? std::u16string() : inputs.front());
  return inputs.size() > 1 ? Status(first.code(), first.message() + " nor any other input") : first;
}

}  // namespace

// What stage 0 leaves for stage 1: the size of the last image that loaded,
// whether any had transparency, and the frames kept, made with the plan
// forecast for the last image or else that of the first image that loaded.
struct StillsToGif::Read {
  StillSize loaded;
  bool transparent = false;
  std::optional<FramePlan> plan;
  std::vector<ArgbBuffer> kept;
  std::vector<StillSize> sizes;  // of each image that loaded, 0 x 0 for the others
};

std::optional<StillSize> ScaledOutputSize(StillSize loaded, int32_t setWidth, int32_t setHeight) {
  if (loaded.width <= 0 || loaded.height <= 0) return std::nullopt;
  // 64-bit, so that a product beyond 32 bits cannot wrap; where the 32-bit
  // product fits the quotient is the same.
  const BoxSize size = FitInBox(loaded.width, loaded.height, setWidth, setHeight);
  if (!IsScreenSize(size.width, size.height)) return std::nullopt;
  return StillSize{static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
}

Status StillsToGif::LoadPicture(size_t i, ArgbBuffer& image) {
  GIFAPI_RETURN_IF_ERROR(LoadImageFile(inputs[i], image));
  const CropRect crop = crop_;
  if (!crop.IsSet()) return Status::Ok();
  if (!CropFits(crop, image.width, image.height)) {
    Status outside = CropOutside(crop, image.width, image.height, platform::Utf16ToUtf8(inputs[i]));
    const std::lock_guard<std::mutex> lock(cropMutex_);
    if (!cropMiss_ || i < cropMiss_->index) cropMiss_ = CropMiss{i, outside};
    image.Reset();
    return outside;
  }
  image = CopyPixels(CropView(ViewOf(image), crop));
  return Status::Ok();
}

std::optional<StillSize> StillsToGif::ForecastLastSize(int32_t count) const {
  if (count <= 0) return std::nullopt;
  // Every image that loads is cropped to the same size.
  if (crop_.IsSet()) return StillSize{crop_.width, crop_.height};
  const std::optional<platform::ImageExtent> size = ProbeImageFileSize(inputs[static_cast<size_t>(count) - 1]);
  if (!size) return std::nullopt;
  return StillSize{size->width, size->height};
}

Status StillsToGif::Convert(const std::u16string& path, const ConversionSettings& settings, ProgressSink& progress,
                            ThreadPool* pool) {
  outputPath = path;
  if (settings.fps <= 0) return Status(ErrorCode::kInvalidArgument, "the frame rate is not positive");
  if (!weightTable) return Status(ErrorCode::kInvalidArgument, "a converter converts once");
  const auto count = static_cast<int32_t>(std::min<size_t>(inputs.size(), INT32_MAX));
  GIFAPI_RETURN_IF_ERROR(CheckEdits(settings.edit, false));
  crop_ = settings.edit.crop;
  keepSize_ = settings.keepSize;

  Read read;
  read.kept.resize(static_cast<size_t>(count));
  read.sizes.resize(static_cast<size_t>(count));
  GIFAPI_RETURN_IF_ERROR(ReadImages(settings, progress, pool, count, read));
  if (cropMiss_) return cropMiss_->status;
  if (read.loaded.width <= 0 || read.loaded.height <= 0) return NoneRead(inputs);
  // The output size follows the last image that loaded.
  const std::optional<FramePlan> plan =
      PlanFor(read.loaded, settings.keepSize, settings.width, settings.edit.height, EffectiveScaleMode(settings));
  if (!plan) return OutputTooLarge();
  GIFAPI_RETURN_IF_ERROR(AreaFilterFitsImages(*plan, read.sizes, inputs));
  if (!(read.plan == plan)) read.kept.clear();  // made for another output
  if (AnyMargin(read.sizes, *plan)) read.transparent = true;
  read.kept.resize(static_cast<size_t>(count));

  PaletteSteps palettes(std::move(weightTable), pool, settings);
  // A stream cut short, by a stop or an exception, is still a complete GIF;
  // one whose writes failed is removed.
  const ScopeExit closeOutput([this] { (void)writer.Close(); });
  return WriteInColourSteps(palettes, [&](const Colormap& palette) {
    GIFAPI_RETURN_IF_ERROR(
        OpenOutput(outputPath, plan->output.width, plan->output.height, palette, settings.loop & 0xFFFF));
    // Kept frames stay while a pass with fewer colours may show them again.
    return WriteFrames(settings, progress, pool, count, read, palette, plan->Shape(), palettes.MayStepDown());
  });
}

// Stage 0: every image loaded and weighed (ahead on the pool, when there is
// one), its weights summed here in order, and its frame kept while the
// budget allows.
Status StillsToGif::ReadImages(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool,
                               int32_t count, Read& read) {
  ThreadPool* const workers = pool && pool->Threads() > 1 ? pool : nullptr;
  const bool ahead = workers != nullptr;
  const bool loadOnWorkers = LoadsOnAnyThread();
  ColorWeightTableAdder adder(*weightTable, workers, kSummingBudgetBytes);
  // Images are decoded one ahead of those being weighed, so that the next
  // one's decoding overlaps this one's weights even when only one image at
  // a time fits the window.
  AheadQueue<std::shared_ptr<LoadedImage>> loads(workers);
  AheadQueue<WeighedImage> images(workers);
  size_t loadsQueued = 0;
  size_t queued = 0;
  // Of the last image that loaded, what the next ones may cost; before the
  // first loads, the first one's size as its header tells it.
  int64_t lastPixels = 0;
  if (ahead && count > 0) {
    if (const std::optional<platform::ImageExtent> first = ProbeImageFileSize(inputs.front())) {
      lastPixels = int64_t{first->width} * first->height;
    }
  }
  int64_t keptAhead = 0;  // bytes of frames the queued items will keep
  int64_t keptBytes = 0;
  // The output size follows the last image that loads: when its size is
  // known ahead, frames are kept for that output from the first image on;
  // otherwise for the first image's, which holds when the sizes agree.
  bool planned = false;
  if (const std::optional<StillSize> last = ForecastLastSize(count)) {
    planned = true;
    read.plan = PlanFor(*last, settings.keepSize, settings.width, settings.edit.height, EffectiveScaleMode(settings));
  }
  auto queueLoad = [&](size_t index) {
    auto load = [this, index] {
      auto loaded = std::make_shared<LoadedImage>();
      loaded->load = LoadPicture(index, loaded->image);
      return loaded;
    };
    if (loadOnWorkers) {
      loads.Push(load);
    } else {
      loads.PushMade(load());
    }
  };
  auto queueWeigh = [&](std::shared_ptr<LoadedImage> loaded) {
    // Frames to keep are made where the image is, once the plan is known.
    std::optional<FramePlan> keepWith;
    if (read.plan && !read.plan->direct) {
      const int64_t bytes = int64_t{read.plan->output.width} * read.plan->output.height * 4;
      if (keptAhead + bytes <= kKeptFramesBudgetBytes) {
        keptAhead += bytes;
        keepWith = read.plan;
      }
    }
    images.Push([loaded = std::move(loaded), ahead, keepWith] {
      return Weighed(std::move(loaded->image), std::move(loaded->load), ahead, keepWith);
    });
    ++queued;
  };
  for (int32_t i = 0; i < count; ++i) {
    if (!progress.ReportProgress(0, kSteps, i, count)) return StoppedByHost();
    // The first image shows what they cost; after a very large one nothing
    // is decoded ahead, as on one thread.
    const size_t window = lastPixels > 0 ? AheadWindowSize(workers, lastPixels * kWeighedBytesPerPixel) : 1;
    const bool decodeAhead = ahead && loadOnWorkers && lastPixels > 0 && lastPixels <= kDecodeAheadMaxPixels;
    const size_t end = std::min(static_cast<size_t>(count), static_cast<size_t>(i) + window);
    for (const size_t loadEnd = std::min(static_cast<size_t>(count), end + (decodeAhead ? 1 : 0));
         loadsQueued < loadEnd; ++loadsQueued) {
      queueLoad(loadsQueued);
    }
    while (queued <= static_cast<size_t>(i)) queueWeigh(loads.Pop());
    while (queued < end && loads.FrontDone()) queueWeigh(loads.Pop());
    WeighedImage w = images.Pop();
    ArgbBuffer& image = w.weighed.frame;
    if (!image.pixels) {
      // Running out is no reason to leave an image out.
      if (w.load.code() == ErrorCode::kOutOfMemory) return w.load;
      progress.InputSkipped(static_cast<size_t>(i), w.load);
      continue;
    }
    read.loaded = {image.width, image.height};
    read.sizes[static_cast<size_t>(i)] = read.loaded;
    lastPixels = int64_t{image.width} * image.height;
    if (!planned) {
      planned = true;
      read.plan =
          PlanFor(read.loaded, settings.keepSize, settings.width, settings.edit.height, EffectiveScaleMode(settings));
    }
    if (w.translucent) {
      read.transparent = true;
      if (w.weighed.weights) {
        adder.Add(std::move(w.weighed.weights));
      } else {
        adder.Finish();
        AddOpaquePixelsToHistogram(*weightTable, image);
      }
    } else {
      AddWeighed(adder, *weightTable, w.weighed);
    }
    if (!read.plan) continue;
    const StillSize size = read.plan->direct ? read.loaded : read.plan->output;
    // A flattened image is its own frame only as it is; any other frame of
    // it is made from the image as it loaded, or it is loaded again.
    const bool own =
        read.plan->direct && size.width == read.plan->output.width && size.height == read.plan->output.height;
    if (w.translucent && !w.kept.pixels && !own) continue;
    const int64_t bytes = int64_t{size.width} * size.height * 4;
    if (keptBytes + bytes > kKeptFramesBudgetBytes) continue;
    keptBytes += bytes;
    ArgbBuffer& kept = read.kept[static_cast<size_t>(i)];
    if (read.plan->direct) {
      kept = FrameOfImage(std::move(image), *read.plan);
    } else {
      kept = w.kept.pixels ? std::move(w.kept) : ScaledFrame(image, *read.plan);
    }
  }
  adder.Finish();
  return Status::Ok();
}

// Stage 1: each image's frame, kept from stage 0 or loaded again and shaped,
// prepared ahead on the pool (when there is one) and written here in order.
Status StillsToGif::WriteFrames(const ConversionSettings& settings, ProgressSink& progress, ThreadPool* pool,
                                int32_t count, Read& read, const Colormap& palette, const FrameShape& shape,
                                bool keepFrames) {
  // At the normal speed exactly 1/fps s, as always.
  const int64_t duration = kTicksPerSecond * kNormalSpeed / (int64_t{settings.fps} * settings.edit.speed);
  const PlayOrder order = MakePlayOrder(static_cast<size_t>(count), settings.edit.reverse, settings.edit.bounce);
  const auto frameCount = static_cast<int32_t>(order.size());
  // A bounce shows most images twice, maybe on two threads at once, and a
  // later pass shows them again: then every use copies the kept frame.
  const bool shownTwice = order.size() > static_cast<size_t>(count) || keepFrames;
  // GIF frame k's picture. With a pool each task moves out only its own
  // entry of `kept`.
  // Each reload's outcome in its own slot, read once its frame is taken.
  std::vector<Status> reloads(order.size());
  auto frameOf = [this, &read, &shape, &order, shownTwice, &reloads](size_t k, ArgbBuffer& frame) {
    const size_t i = order.frames[k];
    if (const ArgbBuffer& kept = read.kept[i]; kept.pixels) {
      frame = shownTwice ? CopyPixels(ViewOf(kept)) : std::move(read.kept[i]);
    } else {
      ArgbBuffer image;
      if (reloads[k] = LoadPicture(i, image); !reloads[k].ok()) return false;
      frame = FrameOfImage(std::move(image), PlanOf(shape, keepSize_));
    }
    if (read.transparent) FlattenAlpha(frame);
    return true;
  };
  EncodeAhead ahead(pool, order.size(), int64_t{read.loaded.width} * read.loaded.height, frameOf, LoadsOnAnyThread(),
                    palette, {writer.ScreenWidth(), writer.ScreenHeight(), writer.CodesPlainFrames()},
                    read.transparent ? FrameKind::kTransparent : FrameKind::kOpaque);
  // Destroyed before the output is closed: a frame it holds back is written
  // on every way out.
  FrameSequence sequence(writer);
  for (int32_t i = 0; i < frameCount; ++i) {
    if (!progress.ReportProgress(1, kSteps, i, frameCount)) return StoppedByHost();  // frames so far stay
    std::optional<PreparedFrame> frame = ahead.Take(static_cast<size_t>(i));
    if (const Status& reload = reloads[static_cast<size_t>(i)]; reload.code() == ErrorCode::kOutOfMemory) {
      // A GIF without this frame is no sound result.
      writer.Abandon();
      return reload;
    }
    if (frame) {
      frame->delay = DelayOf(duration);
      GIFAPI_RETURN_IF_ERROR(sequence.Put(std::move(*frame)));
    }
  }
  return sequence.Finish();
}

}  // namespace gifapi
