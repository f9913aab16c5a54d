/*
 * Copies what a conversion left on its handle into a plain struct, then words it for the user.
 * ReadOutcome needs the live handle; FailureText and SkippedWarning work from the copy and the
 * input names. Both try to strip the path that the library put before a reason, and fall back to
 * swapping the library's name for the first input wherever it occurs in the text.
 */
#include "conversion_outcome.h"

#include "gifapi_ext.h"
#include "input_list.h"
#include "output_file.h"

namespace gifconv {
namespace fs = std::filesystem;

namespace {

// The name the library was given for input i, as its messages write it.
fs::path LibraryName(const NamedInputs& names, size_t i) { return i == 0 ? names.libraryFirst : names.inputs[i]; }

// `why` without its leading "path: " when it names `name`; empty otherwise.
std::string ReasonAbout(const std::string& why, const fs::path& name) {
  // The path is tried as UTF-8 and in the platform's narrow encoding, since the two can differ.
  // For the name "a.png", the text "a.png: bad header" gives "bad header".
  for (const std::string& text : {Utf8Of(name), name.string()}) {
    const std::string head = text + ": ";
    if (!text.empty() && why.rfind(head, 0) == 0) return why.substr(head.size());
  }
  return {};
}

// The library's text with the link it was given named as the user's input.
std::string WithUserNames(std::string text, const NamedInputs& names) {
  // Only the first input can have a different name in the library, so with equal names there is
  // nothing to replace.
  if (names.inputs.empty() || names.libraryFirst == names.inputs.front()) return text;
  for (const std::string& link : {Utf8Of(names.libraryFirst), names.libraryFirst.string()}) {
    // The search resumes behind the inserted name, so a user's path that contains the link's text
    // is not replaced again without end. An empty link would match at every position and is passed
    // over.
    for (size_t at = text.find(link); !link.empty() && at != std::string::npos; at = text.find(link, at)) {
      const std::string user = Utf8Of(names.inputs.front());
      text.replace(at, link.size(), user);
      at += user.size();
    }
  }
  return text;
}

}  // namespace

ConversionOutcome ReadOutcome(GifApiConverter* h, int32_t result, int writeError) {
  ConversionOutcome outcome;
  outcome.done = result == 1;
  // errno may hold a leftover value after a success, so it is kept only when the conversion did
  // not finish.
  outcome.writeError = outcome.done ? 0 : writeError;
  outcome.code = GIFAPIX_GetErrorCode(h);
  outcome.message = GIFAPIX_GetErrorMessage(h);
  const int32_t count = GIFAPIX_GetSkippedCount(h);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t input = GIFAPIX_GetSkippedInput(h, i);
    // A negative index names no input and would become a huge one in the cast to size_t.
    if (input >= 0) outcome.skipped.push_back({static_cast<size_t>(input), GIFAPIX_GetSkipped(h, i)});
  }
  return outcome;
}

std::string FailureText(const ConversionOutcome& outcome, const NamedInputs& names) {
  // A write error comes before the library's code and message, which are then not shown.
  if (outcome.writeError != 0) return "cannot write: " + WriteFailureText(outcome.writeError);
  if (outcome.code == GIFAPIX_ERROR_INPUT_UNREADABLE) {
    // One input that could not be read: named as the user gave it, with why.
    for (size_t i = 0; i < names.inputs.size(); ++i) {
      const std::string reason = ReasonAbout(outcome.message, LibraryName(names, i));
      // An empty reason means that the message does not start with this input's name, so the next
      // one is tried. If none matches, the general text below is used.
      if (reason.empty()) continue;
      return "conversion failed: the " + std::string(names.video ? "video " : "image ") + QuotedPath(names.inputs[i]) +
             " could not be read: " + reason;
    }
  }
  const std::string why = outcome.message.empty() ? std::string("the library gave no reason") : outcome.message;
  return "conversion failed: " + WithUserNames(why, names);
}

std::string SkippedWarning(const ConversionOutcome& outcome, const NamedInputs& names) {
  const size_t missing = outcome.skipped.size();
  if (missing == 0) return {};
  const size_t count = names.inputs.size();
  std::string text = "warning: " + std::to_string(missing) + " of " + std::to_string(count) +
                     (count == 1 ? " image" : " images") + " could not be read and " + (missing == 1 ? "is" : "are") +
                     " not in the GIF:";
  for (const ConversionOutcome::Skipped& s : outcome.skipped) {
    // An index past the inputs has no name to show; it gets no line, though the count above
    // includes it.
    if (s.input >= count) continue;
    const std::string reason = ReasonAbout(s.why, LibraryName(names, s.input));
    text += "\n  " + Utf8Of(names.inputs[s.input]) + ": " + (reason.empty() ? WithUserNames(s.why, names) : reason);
  }
  return text;
}

}  // namespace gifconv
