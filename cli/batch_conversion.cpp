/*
 * Converts each planned input into its own GIF, several at once, and turns the results into a
 * summary and an exit status. RunBatch checks the output folder, plans the jobs, warns of large
 * outputs and divides the processors, then passes ConvertJob to RunJobs with hooks that feed the
 * display. Each ConvertJob call makes its own converter and pending output, and shares just the
 * options and the plan, which it only reads. A stop request is polled through Interrupted, both
 * between the steps here and from the library's progress callback.
 */
#include "batch_conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "batch_display.h"
#include "batch_plan.h"
#include "batch_run.h"
#include "console.h"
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
#include "output_file.h"
#include "output_size.h"
#include "thread_switch.h"

namespace gifconv {
namespace {

namespace fs = std::filesystem;
using State = JobOutcome::State;

// Every job's conversion stops at its next checkpoint once a stop is asked.
int32_t GIFAPI_CALL OnJobProgress(int32_t, int32_t, int32_t, int32_t) { return Interrupted() ? 0 : 1; }

// Lets the unique_ptr in ConvertJob free the library handle on its early returns too.
struct ConverterDeleter {
  void operator()(GifApiConverter* c) const { GIFAPI_DeleteConverter(c); }
};

JobOutcome Failed(std::string why) { return {State::Failed, std::move(why)}; }

// One input into one GIF, checked and reported as a single conversion is.
JobOutcome ConvertJob(const Options& options, int32_t threads, const BatchJob& job) {
  const InputList inputs = ExpandInputs({job.input});
  if (!inputs.error.empty()) return Failed(inputs.error);
  if (auto why = CheckInputKinds(inputs.files); !why.empty()) return Failed(why);
  // One job can expand to several files, and the first one's kind stands for them all, so
  // CheckInputKinds has to pass the list before this.
  const bool video = KindOf(inputs.files.front()) == InputKind::Video;
  // The default width depends on this job's files, so each job works on its own copy. The checks
  // and settings below must use o, not options.
  const Options o = WithDefaultWidth(options, inputs.files, video);
  if (auto why = CheckEditsForKind(o, video); !why.empty()) return Failed(why);
  if (auto why = CheckSizes(o, inputs.files, video); !why.empty()) return Failed(why);
  // With an error code, equivalent returns false instead of throwing when a path can't be
  // examined, as when the output does not exist yet.
  std::error_code ec;
  for (const auto& f : inputs.files)
    if (fs::equivalent(f, job.output, ec)) return Failed("output '" + Utf8Of(job.output) + "' is one of the inputs");

  // The library writes to writePath, and Commit is the last step, so a return before it leaves the
  // result uncommitted.
  PendingOutput pending(job.output);
  std::string error;
  bool usage = false;
  if (!pending.Create(error, usage)) return Failed(error);
  LibraryNames names;
  fs::path first;
  if (!names.NameFor(inputs.files.front(), first, error)) return Failed(error);

  std::unique_ptr<GifApiConverter, ConverterDeleter> converter(GIFAPI_CreateConverter());
  if (!converter) return Failed("out of memory");
  GifApiConverter* h = converter.get();
  ApplySettings(h, o, threads);
  for (const auto& f : inputs.files) {
    // Compares addresses, not paths, so only the first element takes the name from NameFor, even
    // if the same path occurs again later in the list.
    const std::u16string path = LibraryPath(&f == &inputs.files.front() ? first : f);
    GIFAPI_AddInputFile(h, reinterpret_cast<const GifApiChar*>(path.c_str()));
  }
  GIFAPI_SetCallback(h, OnJobProgress);
  const std::u16string out = LibraryPath(pending.writePath());
  // Cleared so that a value left by an earlier call can't pass for the cause of a failure. It is
  // read straight after the conversion, before another call can change it, and since errno belongs
  // to the thread, parallel jobs don't mix theirs.
  errno = 0;
  const int32_t result = GIFAPI_StartConvert(h, reinterpret_cast<const GifApiChar*>(out.c_str()));
  const ConversionOutcome outcome = ReadOutcome(h, result, result == 0 ? errno : 0);
  // The outcome has been read from the handle by now. The handle is released before the delays are
  // edited and the file is committed.
  converter.reset();

  // Tested before outcome.done, because a conversion cut short by the callback would otherwise be
  // reported as failed. One that completed just as the stop came is also left uncommitted.
  if (Interrupted()) return {State::Stopped, {}};
  const NamedInputs named{inputs.files, first, video};
  if (!outcome.done) return Failed(FailureText(outcome, named));
  std::string warning = SkippedWarning(outcome, named);
  // Edits the pending file rather than the final one, so a failure here never leaves a GIF with
  // wrong delays under the output name.
  if (o.delayCs && !MultiplyDelays(pending.writePath(), *o.delayCs, error)) return Failed(error);
  if (!pending.Commit(error)) return Interrupted() ? JobOutcome{State::Stopped, {}} : Failed(error);
  return {State::Done, warning};
}

// The jobs whose frames would be huge, named before any runs.
void WarnOfLargeOutputs(const Options& o, const std::vector<BatchJob>& jobs) {
  for (const BatchJob& job : jobs) {
    const InputList inputs = ExpandInputs({job.input});
    // Unusable inputs are passed over silently, since ConvertJob meets the same errors and reports
    // them as that job's failure.
    if (!inputs.error.empty() || !CheckInputKinds(inputs.files).empty()) continue;
    const bool video = KindOf(inputs.files.front()) == InputKind::Video;
    const std::string warning = LargeOutputWarning(WithDefaultWidth(o, inputs.files, video), inputs.files, video);
    if (!warning.empty()) std::fprintf(stderr, "gifconv: %s: %s\n", job.input.c_str(), warning.c_str());
  }
}

}  // namespace

int RunBatch(const Options& o) {
  const fs::path outDir = PathFromUtf8(o.outDir);
  std::error_code ec;
  if (!fs::is_directory(outDir, ec)) {
    std::fprintf(stderr, "gifconv: output folder '%s' does not exist\n", o.outDir.c_str());
    return 2;
  }
  const BatchPlan plan = PlanBatch(o.inputs, outDir, o.skipExisting);
  if (!plan.error.empty()) {
    std::fprintf(stderr, "gifconv: %s\n", plan.error.c_str());
    return 2;
  }
  WarnOfLargeOutputs(o, plan.jobs);
  // share.jobs is how many conversions run at once and share.threads what each converter is given.
  const ProcessorShare share = ShareProcessors(o.jobs, o.threads, ProcessorCount(), plan.jobs.size());

  const auto mode = o.quiet              ? BatchDisplay::Mode::Quiet
                    : StderrIsTerminal() ? BatchDisplay::Mode::Bar
                                         : BatchDisplay::Mode::Lines;
  BatchDisplay display(mode, plan.jobs);
  CatchInterrupt();
  // The lambdas capture locals by reference, which holds because RunJobs hands back the outcomes
  // before display, plan and share go out of scope. The stop handler is installed just before and
  // released just after.
  const auto outcomes = RunJobs(
      plan.jobs.size(), share.jobs, [&](size_t i) { return ConvertJob(o, share.threads, plan.jobs[i]); }, Interrupted,
      {[&](size_t i) { display.Started(i); }, [&](size_t i, const JobOutcome& r) { display.Finished(i, r); }});
  ReleaseInterrupt();
  display.Finish();

  const bool failed =
      std::any_of(outcomes.begin(), outcomes.end(), [](const auto& r) { return r && r->state == State::Failed; });
  // Quiet hides the summary only when there is nothing to tell.
  const std::string summary = BatchSummary(plan.jobs, plan.skipped.size(), outcomes, display.Elapsed());
  if (!o.quiet || failed || Interrupted()) std::fputs(summary.c_str(), stderr);
  // A stop outranks failures: the status is then the signal's, even if some job had already
  // failed.
  if (Interrupted()) {
    std::fputs("gifconv: stopped; the unfinished GIFs were not written\n", stderr);
    return InterruptedStatus();
  }
  return failed ? 1 : 0;
}

}  // namespace gifconv
