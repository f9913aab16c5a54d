/*
 * Holds the steps both converters share: opening the output, and writing it again with fewer
 * colours while it exceeds the size limit.
 */
#include "convert/gif_converter_base.h"

#include <algorithm>

#include "convert/conversion_pool.h"

namespace gifapi {

GifConverterBase::GifConverterBase() : weightTable(NewColorWeightTable()) {}

Status GifConverterBase::Convert(const std::u16string& outputPath, const ConversionSettings& settings,
                                 ProgressSink& progress) {
  // Lives only for this call, so its threads are joined on return; for one thread For gives null.
  ConversionPool pool;
  return Convert(outputPath, settings, progress, pool.For(settings.threads));
}

Status GifConverterBase::OpenOutput(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette,
                                    int32_t loopCount) {
  return writer.Open(path, width, height, palette, loopCount);
}

Status GifConverterBase::WriteInColourSteps(PaletteSteps& palettes,
                                            const std::function<Status(const Colormap&)>& pass) {
  for (;;) {
    // Recorded before the pass, so a pass that fails still leaves the count last tried.
    colorsKept_ = palettes.Entries();
    GIFAPI_RETURN_IF_ERROR(pass(palettes.Palette()));
    const Status closed = writer.Close();
    // A pipe or a device cannot take a second GIF.
    if (closed.code() != ErrorCode::kOverSizeLimit || !writer.ToRegularFile() ||
        !palettes.StepDown(writer.CodedBytes())) {
      return closed;
    }
    // The levels far over the limit are not written again.
    GifEncoding next = writer.Encoding();
    // Taking the larger value means the lossy level never drops from one palette to the next.
    next.lossy = std::max(next.lossy, palettes.LeastLevelNear(writer.LevelsTried()));
    writer.SetEncoding(next);
  }
}

}  // namespace gifapi
