#pragma once
// HEIF stills made with libheif's own encoder, for the decoder's tests.

#include <cstdint>
#include <string>
#include <vector>

namespace gifapi::test {

struct HeifPicture {
  int width = 0;
  int height = 0;
  // Interleaved R, G, B, A samples, straight alpha; with `bits` above 8 each
  // sample is a 16-bit word (native order) holding that many bits.
  std::vector<uint16_t> rgba;
  int bits = 8;
  bool alpha = false;
  // 1..8 as Exif numbers them: written as the file's rotation and mirror.
  int orientation = 1;
  // An Exif block ("Exif\0\0" and a TIFF structure) attached as metadata.
  std::vector<uint8_t> exif;
};

// The picture coded as HEVC (x265), losslessly in 4:4:4 with the identity
// matrix where the encoder allows, so that decoding gives back the samples.
// Empty, with `why` set, when this libheif has no HEVC encoder.
std::vector<uint8_t> EncodeHeif(const HeifPicture& picture, std::string& why);

}  // namespace gifapi::test
