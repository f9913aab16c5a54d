/*
 * Turns the inputs of a batch into jobs with output paths before anything is converted, and
 * divides the processors among them. PlanBatch names each GIF with OutputNameFor, claims that name
 * in a map that ignores ASCII case, and sorts the job into run or skip by file times. A name clash
 * ends planning at once, leaving the job lists partly filled, so error has to be looked at first.
 * ShareProcessors works on numbers alone.
 */
#include "batch_plan.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "input_list.h"

namespace gifconv {
namespace {

namespace fs = std::filesystem;

// Only A to Z change; the bytes of other UTF-8 characters pass through as they are.
std::string Folded(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The newest change to the input: a folder counts its own time (an image
// added or removed) and each image's.
std::optional<fs::file_time_type> NewestChange(const std::string& input) {
  std::error_code ec;
  const fs::path path = PathFromUtf8(input);
  auto newest = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  if (fs::is_directory(path, ec)) {
    const InputList images = ExpandInputs({input});
    if (!images.error.empty()) return std::nullopt;
    for (const fs::path& image : images.files) {
      const auto t = fs::last_write_time(image, ec);
      if (ec) return std::nullopt;
      newest = std::max(newest, t);
    }
  }
  return newest;
}

// A missing output or an unreadable time on either side gives false, so the job runs instead of
// being skipped. Equal times count as not newer.
bool IsNewerThanInput(const fs::path& output, const std::string& input) {
  std::error_code ec;
  const auto written = fs::last_write_time(output, ec);
  if (ec) return false;
  const auto changed = NewestChange(input);
  return changed && written > *changed;
}

}  // namespace

fs::path OutputNameFor(const std::string& input) {
  // The name of the file or folder itself, also for "shots/" or "." .
  fs::path path = fs::absolute(PathFromUtf8(input)).lexically_normal();
  // A trailing slash survives normalizing and leaves the filename empty; the parent is then the
  // same folder without the slash.
  if (path.filename().empty()) path = path.parent_path();
  // A folder keeps its dots, so a folder "shots.v2" gives "shots.v2.gif", while a file loses its
  // last extension.
  fs::path name = fs::is_directory(path) ? path.filename() : path.stem();
  if (name.empty()) name = "gifconv";  // the root folder
  name += ".gif";
  return name;
}

BatchPlan PlanBatch(const std::vector<std::string>& inputs, const fs::path& outDir, bool skipExisting) {
  BatchPlan plan;
  std::map<std::string, const std::string*> claimed;  // folded output name -> input
  for (const std::string& input : inputs) {
    const fs::path name = OutputNameFor(input);
    const auto [at, fresh] = claimed.emplace(Folded(Utf8Of(name)), &input);
    // emplace leaves an existing entry alone, so at->second still points to the earlier input.
    if (!fresh) {
      plan.error = "inputs '" + *at->second + "' and '" + input + "' would both make '" + Utf8Of(outDir / name) +
                   "'; convert them in separate batches or rename one";
      return plan;
    }
    BatchJob job{input, outDir / name};
    if (skipExisting && IsNewerThanInput(job.output, input))
      plan.skipped.push_back(std::move(job));
    else
      plan.jobs.push_back(std::move(job));
  }
  return plan;
}

ProcessorShare ShareProcessors(std::optional<int32_t> jobs, std::optional<int32_t> threads, int32_t processors,
                               size_t work) {
  processors = std::max(processors, 1);
  // The cap of 1024 is applied before the cast, so a huge work count still fits in 32 bits.
  const auto most = static_cast<int32_t>(std::min<size_t>(std::max<size_t>(work, 1), 1024));
  // With 16 processors and 4 threads this gives 4 jobs. With neither given and 3 inputs, 16 is cut
  // to 3 jobs, and each gets 16 / 3 = 5 threads. A given value must be at least 1, since both are
  // used as divisors.
  int32_t n = jobs ? *jobs : threads ? std::max(1, processors / *threads) : processors;
  n = std::min(n, most);
  return {n, threads ? *threads : std::max(1, processors / n)};
}

}  // namespace gifconv
