// gifconv: the command-line host of libgifapi.

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "batch_conversion.h"
#include "conversion_checks.h"
#include "conversion_outcome.h"
#include "conversion_settings.h"
#include "gif_delays.h"
#include "gifapi.h"
#include "gifapi_ext.h"
#include "input_kinds.h"
#include "input_list.h"
#include "library_names.h"
#include "library_path.h"
#include "options.h"
#include "output_size.h"
#include "size_budget.h"
#include "output_file.h"
#include "progress_display.h"
#include "thread_switch.h"

#ifndef GIFCONV_VERSION
#define GIFCONV_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;
using gifconv::ProgressDisplay;

// OnProgress gets no context argument, so Run points this at its own display before the conversion
// and clears it afterwards.
ProgressDisplay* display = nullptr;

int32_t GIFAPI_CALL OnProgress(int32_t step, int32_t totalStep, int32_t progress, int32_t total) {
  // The interrupt is polled here, so 0 goes back to the library at the next progress call after
  // it.
  if (gifconv::Interrupted()) return 0;
  if (display) display->Update(step, totalStep, progress, total);
  return 1;
}

// Returns the status it is given, so a caller prints and leaves in one statement. Status 2 marks a
// mistake in the command line or the inputs, 1 a failure during the work.
int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "gifconv: %s\n", message.c_str());
  return status;
}

struct ConverterDeleter {
  void operator()(GifApiConverter* c) const { GIFAPI_DeleteConverter(c); }
};

// Judges options, inputs and sizes first, then claims the output and starts the library. Early
// returns depend on destructors to undo what has been set up by then.
int Run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = gifconv::ParseCommandLine(args);
  // Help and version are answered ahead of the parse error, so they win when the parser reports
  // both.
  if (parsed.options.help) {
    std::fputs(gifconv::UsageText().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("gifconv %s\n", GIFCONV_VERSION);
    return 0;
  }
  if (!parsed.error.empty()) return Fail(2, parsed.error + "\nTry 'gifconv --help' for more information.");
  for (const std::string& warning : parsed.warnings) std::fprintf(stderr, "gifconv: warning: %s\n", warning.c_str());
  if (parsed.options.each) return gifconv::RunBatch(parsed.options);

  const auto inputs = gifconv::ExpandInputs(parsed.options.inputs);
  if (!inputs.error.empty()) return Fail(2, inputs.error);
  if (auto why = gifconv::CheckInputKinds(inputs.files); !why.empty()) return Fail(2, why);
  const bool video = gifconv::KindOf(inputs.files.front()) == gifconv::InputKind::Video;
  // The default width depends on the inputs and their kind, so it is filled in after both are
  // known. The checks below read o, not parsed.options.
  const gifconv::Options o = gifconv::WithDefaultWidth(parsed.options, inputs.files, video);
  if (auto why = gifconv::CheckEditsForKind(o, video); !why.empty()) return Fail(2, why);
  if (auto why = gifconv::CheckSizes(o, inputs.files, video); !why.empty()) return Fail(2, why);
  for (const std::string& warning :
       {gifconv::UnusedForKind(o, video), gifconv::LargeOutputWarning(o, inputs.files, video)})
    if (!warning.empty()) std::fprintf(stderr, "gifconv: %s\n", warning.c_str());

  const bool toStdout = o.output == "-";
  const fs::path output = toStdout ? fs::path("-") : gifconv::PathFromUtf8(o.output);
  // The library's trace lines go to stdout, which then holds the GIF alone.
  if (toStdout && o.trace) return Fail(2, "--trace writes to standard output, which -o - keeps for the GIF");
  std::error_code ec;
  if (!toStdout) {
    // A bare name such as out.gif has no parent path, and an empty path is no directory, so the
    // current folder stands in.
    const fs::path outputFolder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    if (!fs::is_directory(outputFolder, ec))
      return Fail(2, "output folder '" + gifconv::Utf8Of(outputFolder) + "' does not exist");
    // Also through links or another spelling: the input would be replaced.
    for (const auto& f : inputs.files)
      if (fs::equivalent(f, output, ec)) return Fail(2, "output '" + o.output + "' is one of the inputs");
  }

  gifconv::PendingOutput pending(output);
  std::string error;
  bool usage = false;
  if (!pending.Create(error, usage)) return Fail(usage ? 2 : 1, error);

  // The library knows its inputs by the first one's extension, exactly.
  gifconv::LibraryNames names;
  fs::path first;
  if (!names.NameFor(inputs.files.front(), first, error)) return Fail(1, error);

  // Declared after names, so on an early return the converter goes before the folder that may hold
  // its first input.
  std::unique_ptr<GifApiConverter, ConverterDeleter> converter(GIFAPI_CreateConverter());
  if (!converter) return Fail(1, "out of memory");
  GifApiConverter* h = converter.get();
  gifconv::ApplySettings(h, o, o.threads ? *o.threads : gifconv::ProcessorCount());
  // The first input alone goes under its library name. Comparing addresses rather than paths means
  // a file listed twice gets that name just the first time.
  for (const auto& f : inputs.files) {
    const std::u16string path = gifconv::LibraryPath(&f == &inputs.files.front() ? first : f);
    GIFAPI_AddInputFile(h, reinterpret_cast<const GifApiChar*>(path.c_str()));
  }

  const auto mode = o.quiet                       ? ProgressDisplay::Mode::Quiet
                    : gifconv::StderrIsTerminal() ? ProgressDisplay::Mode::Bar
                                                  : ProgressDisplay::Mode::Lines;
  ProgressDisplay progress(mode, video);
  display = &progress;
  GIFAPI_SetCallback(h, OnProgress);
  gifconv::CatchInterrupt();

  const std::u16string out = gifconv::LibraryPath(pending.writePath());
  // Cleared so that a value seen after a failure does not stem from an earlier call.
  errno = 0;
  gifconv::BudgetResult budget;
  const int32_t result =
      o.maxSize
          ? (budget = gifconv::ConvertWithinBudget(h, out, *o.maxSize, gifconv::BudgetWidth(o, inputs.files.front())))
                .result
          : GIFAPI_StartConvert(h, reinterpret_cast<const GifApiChar*>(out.c_str()));
  // The outcome is read from the handle, so this has to come before the reset. errno is passed as
  // an argument and thus captured before ReadOutcome can disturb it.
  const gifconv::ConversionOutcome outcome = gifconv::ReadOutcome(h, result, result == 0 ? errno : 0);
  // Release the converter (and a video's staging folder) before reporting.
  converter.reset();
  display = nullptr;
  progress.Finish(result == 1 && !gifconv::Interrupted());

  const char* const kStopped = "stopped; nothing was written";
  // Tested before the outcome, since a stopped conversion would otherwise be reported as a failed
  // one.
  if (gifconv::Interrupted()) return Fail(gifconv::InterruptedStatus(), kStopped);
  const gifconv::NamedInputs named{inputs.files, first, video};
  // A value only the input can judge (a crop outside the picture, a start
  // past the end) is a usage error too.
  if (!outcome.done && outcome.code == GIFAPIX_ERROR_INVALID_ARGUMENT) return Fail(2, outcome.message);
  if (budget.overLimit) return Fail(1, "the GIF does not fit: " + budget.said);
  if (!outcome.done) return Fail(1, gifconv::FailureText(outcome, named));
  if (o.maxSize && !o.quiet) std::fprintf(stderr, "gifconv: %s\n", budget.said.c_str());
  if (auto warning = gifconv::SkippedWarning(outcome, named); !warning.empty())
    std::fprintf(stderr, "gifconv: %s\n", warning.c_str());
  // Works on the pending file, so a failure here returns before Commit. With a delay of 50, a
  // frame of one hundredth ends at 50, half a second, and a merged run of three at 150.
  if (o.delayCs && !gifconv::MultiplyDelays(pending.writePath(), *o.delayCs, error)) return Fail(1, error);
  // Still stoppable while a FIFO waits for its reader.
  const bool committed = pending.Commit(error);
  gifconv::ReleaseInterrupt();
  // The interrupt counts only if the commit failed; a GIF already in place is a success even when
  // the signal came late.
  if (!committed && gifconv::Interrupted()) return Fail(gifconv::InterruptedStatus(), kStopped);
  if (!committed) return Fail(1, error);
  return 0;
}

}  // namespace

// Whatever escapes (memory exhausted, a file-system error) still unwinds, so
// the pending output and the private folders are removed on the way out.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(1, e.what());
  } catch (...) {
    return Fail(1, "unexpected error");
  }
}
