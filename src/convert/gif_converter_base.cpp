#include "convert/gif_converter_base.h"

#include "convert/conversion_pool.h"

namespace gifapi {

GifConverterBase::GifConverterBase() : weightTable(NewColorWeightTable()) {}

Status GifConverterBase::Convert(const std::u16string& outputPath, const ConversionSettings& settings,
                                 ProgressSink& progress) {
  ConversionPool pool;
  return Convert(outputPath, settings, progress, pool.For(settings.threads));
}

Status GifConverterBase::OpenOutput(const std::u16string& path, int32_t width, int32_t height, const Colormap& palette,
                                    int32_t loopCount) {
  return writer.Open(path, width, height, palette, loopCount);
}

}  // namespace gifapi
