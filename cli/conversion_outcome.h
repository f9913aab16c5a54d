#pragma once
// What a finished conversion left on its handle (gifapi_ext.h), read before
// the handle goes, and how gifconv tells it: the library's own reasons, with
// each input named as the user gave it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gifapi.h"

namespace gifconv {

struct ConversionOutcome {
  bool done = false;
  int writeError = 0;  // errno after a failed write
  int32_t code = 0;    // a GIFAPIX_ERROR_ code
  std::string message;
  struct Skipped {
    size_t input = 0;
    std::string why;  // "path: reason", the path as the library was given it
  };
  std::vector<Skipped> skipped;
};

// `result` and `writeError` (errno) as GIFAPI_StartConvert left them.
ConversionOutcome ReadOutcome(GifApiConverter* converter, int32_t result, int writeError);

// The library was given `libraryFirst` for inputs.front() (a link with the
// library's own extension, or the input itself).
struct NamedInputs {
  const std::vector<std::filesystem::path>& inputs;
  const std::filesystem::path& libraryFirst;
  bool video = false;
};

// "cannot write: ..." after a failed write, otherwise "conversion failed: "
// and the library's reason.
std::string FailureText(const ConversionOutcome& outcome, const NamedInputs& names);

// A warning naming each image left out with its reason; empty when none was.
std::string SkippedWarning(const ConversionOutcome& outcome, const NamedInputs& names);

}  // namespace gifconv
