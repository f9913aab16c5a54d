/*
 * Encodes RGBA samples into a HEIF file in memory through libheif. EncodeHeif copies the samples
 * into a libheif image, encodes it with the colour profile and orientation set, adds the Exif
 * block and lets the context write itself into a vector. Each checked step goes through Failed,
 * which fills `why`, and the function then returns an empty vector. Objects held by unique_ptr are
 * released on those early returns too.
 */
#include "common/heif_writer.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace gifapi::test {
namespace {

struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct EncoderDeleter {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
  void operator()(heif_encoding_options* o) const { heif_encoding_options_free(o); }
};
struct NclxDeleter {
  void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

// The write callback for heif_context_write; `userdata` is the vector that EncodeHeif passes. It
// appends, so the data may come in one piece or in several.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Returns true on an error and sets `why` to the step and libheif's message; on success `why` is
// left as it was.
bool Failed(const heif_error& error, const char* step, std::string& why) {
  if (error.code == heif_error_Ok) return false;
  why = std::string(step) + ": " + (error.message ? error.message : "failed");
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeHeif(const HeifPicture& picture, std::string& why) {
  (void)heif_init(nullptr);
  std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
  heif_encoder* made = nullptr;
  if (Failed(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &made),
             "no HEVC encoder in this libheif", why))
    return {};
  const std::unique_ptr<heif_encoder, EncoderDeleter> encoder(made);
  (void)heif_encoder_set_lossless(encoder.get(), 1);
  (void)heif_encoder_set_parameter(encoder.get(), "chroma", "444");

  const bool deep = picture.bits > 8;
  const heif_chroma chroma = deep ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RGBA;
  heif_image* created = nullptr;
  if (Failed(heif_image_create(picture.width, picture.height, heif_colorspace_RGB, chroma, &created), "image", why))
    return {};
  const std::unique_ptr<heif_image, ImageDeleter> image(created);
  if (Failed(heif_image_add_plane(image.get(), heif_channel_interleaved, picture.width, picture.height, picture.bits),
             "plane", why))
    return {};
  // A row in libheif's plane may be longer than its pixels, so rows are found by `stride` and not
  // by width * 4.
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  for (int y = 0; y < picture.height; ++y) {
    const uint16_t* in = picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4;
    uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
    for (int i = 0; i < picture.width * 4; ++i) {
      if (deep) {
        // The RRGGBBAA_LE layout wants the low byte first on any machine: a 10-bit sample of
        // 0x03FF is stored as FF 03.
        row[2 * i] = static_cast<uint8_t>(in[i] & 0xFF);
        row[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
      } else {
        row[i] = static_cast<uint8_t>(in[i]);
      }
    }
  }

  const std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(heif_nclx_color_profile_alloc());
  // The GBR matrix keeps the colour channels as they are instead of mixing them into luma and
  // chroma, and full range avoids scaling. Both would round the samples and spoil an exact
  // comparison.
  nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
  nclx->full_range_flag = 1;
  const std::unique_ptr<heif_encoding_options, OptionsDeleter> options(heif_encoding_options_alloc());
  options->save_alpha_channel = picture.alpha ? 1 : 0;
  (void)heif_image_set_nclx_color_profile(image.get(), nclx.get());
  options->output_nclx_profile = nclx.get();
  // With this workaround on, libheif may leave the profile out of the file, and a decoder would
  // not learn about the GBR matrix.
  options->macOS_compatibility_workaround_no_nclx_profile = 0;
  options->image_orientation = static_cast<heif_orientation>(picture.orientation);
  heif_image_handle* handle = nullptr;
  if (Failed(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle), "encode",
             why))
    return {};
  // Starts as a success, so a picture without Exif passes the check below. The handle is released
  // before that check, because no unique_ptr holds it and an early return would leak it.
  heif_error added{heif_error_Ok, heif_suberror_Unspecified, ""};
  if (!picture.exif.empty())
    added = heif_context_add_exif_metadata(context.get(), handle, picture.exif.data(),
                                           static_cast<int>(picture.exif.size()));
  heif_image_handle_release(handle);
  if (Failed(added, "exif", why)) return {};

  std::vector<uint8_t> bytes;
  heif_writer writer{1, AppendBytes};
  if (Failed(heif_context_write(context.get(), &writer, &bytes), "write", why)) return {};
  return bytes;
}

}  // namespace gifapi::test
