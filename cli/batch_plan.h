#pragma once
// What a batch (--each) will do before anything runs: one GIF per input,
// named after it in the output folder; the inputs whose GIF is already newer
// than they are, with --skip-existing; and how the processors are shared
// between jobs at once and threads per job.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gifconv {

struct BatchJob {
  std::string input;  // as given: a video, an image or a folder of images
  std::filesystem::path output;
};

struct BatchPlan {
  std::vector<BatchJob> jobs;     // to run, in the order given
  std::vector<BatchJob> skipped;  // their GIF is newer than the input
  std::string error;              // empty when the batch can run
};

// "clip.mp4" -> "clip.gif", "shots/" -> "shots.gif".
std::filesystem::path OutputNameFor(const std::string& input);

// Refuses two inputs whose GIFs would share a name, also one that differs
// only in case (on a case-blind file system the second would replace the
// first).
BatchPlan PlanBatch(const std::vector<std::string>& inputs, const std::filesystem::path& outDir, bool skipExisting);

struct ProcessorShare {
  int32_t jobs;
  int32_t threads;  // per job
};

// Jobs times threads fill the processors: either given decides the other;
// with neither, a job a processor (independent conversions scale better than
// threads within one). Never more jobs than there is work for; processors
// left over go to each job's threads.
ProcessorShare ShareProcessors(std::optional<int32_t> jobs, std::optional<int32_t> threads, int32_t processors,
                               size_t work);

}  // namespace gifconv
