// gifconv --each: planning a batch, running its jobs side by side, and the
// whole command as a user drives it; and the colour step's inference.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "batch_plan.h"
#include "batch_run.h"
#include "colour_step.h"
#include "common/test_paths.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::TempDir;
using gifconv::JobOutcome;

// Tests the batch code in two layers. The first calls the planning, processor sharing, job running
// and colour step functions directly with small tables of cases, so nothing is converted. The
// second starts the built command, through Gifconv() or by fork and exec where a signal must reach
// it, and judges exit status, messages and the files left behind. Where a GIF's content matters,
// it is compared byte for byte with the one a single run makes. Tests that convert a video copy it
// into their own TempDir first, because staging happens beside the input.
std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Built by appending: GCC 12 warns wrongly about "'" + text + "'".
std::string Quote(const fs::path& p) {
  // The path goes in as it is, so this relies on paths without a single quote, which would end the
  // quoting early.
  std::string quoted(1, '\'');
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

// The temporary stream closes at the end of the statement, so a time set on the file afterwards is
// not overtaken by a late write.
void Write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Sorted because a folder is listed in no fixed order; subfolders count as entries too.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BatchPlan, OutputsAreNamedAfterTheirInputs) {
  TempDir dir;
  fs::create_directory(dir / "shots");
  const struct {
    std::string input;
    // Only the last extension is replaced, so two.dots.webm keeps its first dot, and a folder
    // gives its whole name even when written with a trailing slash or "/.".
    const char* name;
  } kCases[] = {{"clip.mp4", "clip.gif"},
                {"a/b/IMG_1.MOV", "IMG_1.gif"},
                {"two.dots.webm", "two.dots.gif"},
                {(dir / "shots").string(), "shots.gif"},
                {(dir / "shots/").string(), "shots.gif"},
                {(dir / "shots/.").string(), "shots.gif"}};
  for (const auto& c : kCases) EXPECT_EQ(gifconv::OutputNameFor(c.input).string(), c.name) << c.input;
}

TEST(BatchPlan, SameOutputNameIsRefusedAlsoByCase) {
  const struct {
    // It is the output names that must differ: clip.mp4 and clip.mov both give clip.gif. Clip.gif
    // and clip.gif clash as well, since a file system that ignores case would hold only one of
    // them.
    std::vector<std::string> inputs;
    bool refused;
  } kCases[] = {{{"a/clip.mp4", "b/clip.mp4"}, true},
                {{"clip.mp4", "clip.mov"}, true},
                {{"Clip.mp4", "clip.mp4"}, true},
                {{"clip.mp4", "clip.mp4"}, true},
                {{"clip1.mp4", "clip2.mp4", "frames"}, false}};
  for (const auto& c : kCases) {
    const auto plan = gifconv::PlanBatch(c.inputs, "out", false);
    EXPECT_EQ(!plan.error.empty(), c.refused) << c.inputs[0] << " " << c.inputs[1] << ": " << plan.error;
    if (c.refused) {
      EXPECT_NE(plan.error.find("would both make"), std::string::npos) << plan.error;
    } else {
      EXPECT_EQ(plan.jobs.size(), c.inputs.size());
    }
  }
}

// A GIF newer than its input is skipped; a folder counts its newest image.
TEST(BatchPlan, SkipExistingLeavesOnlyOutputsNewerThanTheirInput) {
  TempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "shots");
  for (const char* name : {"old.mp4", "new.mp4", "fresh.mp4", "shots/a.png", "shots/b.png"}) Write(dir / name, "x");
  for (const char* name : {"old.gif", "new.gif", "shots.gif"}) Write(dir / "out" / name, "GIF");
  // Times are set by hand, hours apart, because files written one after the other could carry
  // times too close to order.
  const auto now = fs::file_time_type::clock::now();
  using std::chrono::hours;
  fs::last_write_time(dir / "old.mp4", now - hours(2));
  fs::last_write_time(dir / "out/old.gif", now - hours(1));  // newer than old.mp4: skipped
  fs::last_write_time(dir / "new.mp4", now);                 // changed after its GIF: converted again
  fs::last_write_time(dir / "out/new.gif", now - hours(1));
  // Set after the images were written, as making a file in a folder renews the folder's own time.
  // With the folder and a.png three hours old, b.png alone is newer than shots.gif.
  fs::last_write_time(dir / "shots", now - hours(3));
  fs::last_write_time(dir / "shots/a.png", now - hours(3));
  fs::last_write_time(dir / "shots/b.png", now);  // one image changed: the folder's GIF again
  fs::last_write_time(dir / "out/shots.gif", now - hours(1));
  const std::vector<std::string> inputs = {(dir / "old.mp4").string(), (dir / "new.mp4").string(),
                                           (dir / "fresh.mp4").string(), (dir / "shots").string()};
  const auto plan = gifconv::PlanBatch(inputs, dir / "out", true);
  ASSERT_TRUE(plan.error.empty()) << plan.error;
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].input, inputs[0]);
  ASSERT_EQ(plan.jobs.size(), 3u);
  // Jobs keep the order of the inputs with the skipped one left out: new, fresh, shots.
  EXPECT_EQ(plan.jobs[0].output, dir / "out/new.gif");
  EXPECT_EQ(plan.jobs[2].output, dir / "out/shots.gif");
  EXPECT_EQ(gifconv::PlanBatch(inputs, dir / "out", false).jobs.size(), 4u);
}

TEST(BatchPlan, JobsAndThreadsShareTheProcessors) {
  const struct {
    std::optional<int32_t> jobs, threads;
    int32_t processors;
    size_t work;
    // What is not given is worked out from the rest: 16 processors and 2 inputs give 2 jobs of 8
    // threads, and 4 jobs given leave 16 / 4 = 4 threads each. Values given are kept even beyond
    // the processors, as with 32 threads on 16, and the other one then falls to 1. No work at all
    // still gives 1 and 1, never 0.
    int32_t wantJobs, wantThreads;
  } kCases[] = {
      {{}, {}, 16, 100, 16, 1},  // a job a processor
      {{}, {}, 16, 2, 2, 8},     // few jobs: the rest as threads
      {4, {}, 16, 100, 4, 4},   {{}, 4, 16, 100, 4, 4}, {{}, 32, 16, 100, 1, 32},
      {3, 5, 16, 100, 3, 5},    {8, {}, 4, 100, 8, 1},  {{}, {}, 1, 0, 1, 1},
  };
  for (const auto& c : kCases) {
    const auto share = gifconv::ShareProcessors(c.jobs, c.threads, c.processors, c.work);
    EXPECT_EQ(share.jobs, c.wantJobs) << c.processors << " " << c.work;
    EXPECT_EQ(share.threads, c.wantThreads) << c.processors << " " << c.work;
  }
}

// A failure in the middle leaves the rest running; never more than the
// workers at once; a stop lets nothing new start.
TEST(BatchRun, FailuresDoNotStopTheOthersAndStopsDo) {
  std::atomic<int> running{0}, most{0}, started{0};
  auto run = [&](size_t job) {
    const int now = ++running;
    // Raises most to now. A failed exchange loads the current value into seen, so the loop ends
    // either when now is stored or when another thread has stored as much.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    ++started;
    // Keeps each job running long enough for others to overlap with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Counted down before the throw below, or job 5 would stay counted as running.
    --running;
    // An exception from a job must become that job's failure, with its text as the message.
    if (job == 5) throw std::runtime_error("out of memory");
    return job == 3 ? JobOutcome{JobOutcome::State::Failed, "bad input"} : JobOutcome{};
  };
  const auto outcomes = gifconv::RunJobs(12, 4, run, [] { return false; }, {});
  ASSERT_EQ(outcomes.size(), 12u);
  for (size_t i = 0; i < outcomes.size(); ++i) {
    ASSERT_TRUE(outcomes[i]) << i;
    EXPECT_EQ(outcomes[i]->state == JobOutcome::State::Failed, i == 3 || i == 5) << i;
  }
  EXPECT_EQ(outcomes[5]->message, "out of memory");
  // At most and not exactly 4: the scheduler need not let four jobs overlap.
  EXPECT_LE(most.load(), 4);

  started = 0;
  std::atomic<bool> stop{false};
  size_t finished = 0;
  const auto stopped = gifconv::RunJobs(
      12, 1,
      [&](size_t job) {
        // With one worker the jobs run in order. Job 2 asks for the stop and still finishes, so
        // jobs 0, 1 and 2 are reported and job 3 has no outcome.
        if (job == 2) stop = true;
        return JobOutcome{};
      },
      [&] { return stop.load(); }, {nullptr, [&](size_t, const JobOutcome&) { ++finished; }});
  EXPECT_EQ(finished, 3u);
  EXPECT_TRUE(stopped[2]);
  EXPECT_FALSE(stopped[3]);
}

TEST(ColourStep, InferredFromTheSilenceAfterTheReadingStage) {
  using std::chrono::milliseconds;
  // No fixed silence decides: 800 ms is enough in the first row, while 4000 ms is not in the slow
  // decoder's, where 7000 ms is. Nothing read yet or writing already begun gives false however
  // long the silence, and a total of 0 does not prevent a true.
  const struct {
    gifconv::ReadingState state;
    bool palette;
  } kCases[] = {
      {{0, 299, 300, milliseconds(900), milliseconds(800)}, true},    // the last unit read
      {{0, 299, 300, milliseconds(900), milliseconds(300)}, false},   // not yet quiet
      {{1, 0, 200, milliseconds(0), milliseconds(5000)}, false},      // writing
      {{0, 180, 300, milliseconds(900), milliseconds(800)}, true},    // estimate too large
      {{0, 10, 300, milliseconds(3000), milliseconds(4000)}, false},  // a slow decoder
      {{0, 10, 300, milliseconds(3000), milliseconds(7000)}, true},
      {{0, 0, 300, milliseconds(0), milliseconds(5000)}, false},  // opening the video
      {{0, 40, 0, milliseconds(200), milliseconds(800)}, true},   // no estimate
  };
  for (const auto& c : kCases)
    EXPECT_EQ(gifconv::BuildingPalette(c.state), c.palette) << c.state.progress << "/" << c.state.total;
}

// The command: exit status and both output streams (in a file).
struct BatchRun {
  // The exit status, or -1 if the shell did not exit normally.
  int status;
  std::string output;
};

BatchRun Gifconv(const TempDir& dir, const std::string& args) {
  const fs::path log = dir / "log.txt";
  // args reach the shell as they are, so callers quote their paths. The log is redirected first so
  // that 2>&1 sends stderr to the same file.
  const std::string command = std::string(GIFCONV_PATH) + " " + args + " >" + Quote(log) + " 2>&1";
  const int raw = std::system(command.c_str());
  BatchRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Bytes(log)};
  // Removed so that a test listing the folder sees only what the command left.
  fs::remove(log);
  return run;
}

fs::path Examples() { return gifapi::test::ProjectDir() / "examples"; }

TEST(GifconvBatch, HelpNamesTheBatchOptions) {
  TempDir dir;
  const BatchRun run = Gifconv(dir, "--help");
  for (const char* option : {"--each", "--out-dir", "--jobs", "--skip-existing"})
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
}

TEST(GifconvBatch, UsageErrorsComeBeforeAnythingRuns) {
  TempDir dir;
  fs::create_directory(dir / "out");
  fs::copy_file(Examples() / "mandelbrot.mp4", dir / "clip.mp4");
  fs::copy_file(Examples() / "mandelbrot.mp4", dir / "clip.mov");
  const std::string clip = Quote(dir / "clip.mp4");
  const std::string out = Quote(dir / "out");
  const struct {
    std::string args;
    const char* says;
  } kCases[] = {
      {"--each " + clip, "--each needs --out-dir"},
      {"--each " + clip + " -o x.gif --out-dir " + out, "not to -o"},
      {clip + " -o x.gif --jobs 2", "belong to a batch"},
      {"--each " + clip + " --out-dir " + Quote(dir / "none"), "does not exist"},
      {"--each " + clip + " " + Quote(dir / "clip.mov") + " --out-dir " + out, "would both make"},
      {"--each " + clip + " --jobs 0 --out-dir " + out, "--jobs must be"},
  };
  for (const auto& c : kCases) {
    const BatchRun run = Gifconv(dir, c.args);
    // 2 stands for a refused command line; a batch that ran with failed jobs gives 1.
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  // The cases share this folder, so one look after the loop covers them all.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// Three videos, a folder of images and a broken clip in the middle, four at
// a time: every GIF has the bytes of the same conversion alone; the failure
// is named with the single conversion's reason; a rerun with
// --skip-existing does only what is left.
TEST(GifconvBatch, EachInputItsOwnGifLikeAloneAndFailuresReported) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "alone");
  std::vector<std::string> inputs;
  for (const char* name : {"a.mp4", "b.mp4", "broken.mp4", "c.mp4"}) {
    if (std::string(name) == "broken.mp4")
      Write(dir / "in" / name, "not a video");
    else
      fs::copy_file(Examples() / "mandelbrot.mp4", dir / "in" / name);
    // The order matters below: inputs[2] is the broken clip, and inputs[4] will be the folder of
    // images.
    inputs.push_back(Quote(dir / "in" / name));
  }
  inputs.push_back(Quote(Examples() / "frames"));
  std::string list;
  for (const auto& i : inputs) list += i + " ";
  const std::string options = "--width 64 --fps 10 ";
  const BatchRun batch = Gifconv(dir, options + "--jobs 4 --each " + list + "--out-dir " + Quote(dir / "out"));
  EXPECT_EQ(batch.status, 1) << batch.output;
  EXPECT_NE(batch.output.find("Batch: 4 done, 0 skipped, 1 failed"), std::string::npos) << batch.output;
  const BatchRun single = Gifconv(dir, "-q " + options + inputs[2] + " -o " + Quote(dir / "alone/broken.gif"));
  ASSERT_EQ(single.status, 1);
  // From the phrase to the end of the output, so the batch must give the same whole reason. If the
  // phrase is missing, substr throws and the test fails.
  const std::string reason = single.output.substr(single.output.find("conversion failed"));
  EXPECT_NE(batch.output.find("broken.mp4: " + reason), std::string::npos) << batch.output << "\n" << reason;
  EXPECT_EQ(Names(dir / "out"), (std::vector<std::string>{"a.gif", "b.gif", "c.gif", "frames.gif"}));
  for (const char* name : {"a", "c", "frames"}) {
    const std::string input =
        std::string(name) == "frames" ? inputs[4] : Quote(dir / "in" / (std::string(name) + ".mp4"));
    const fs::path alone = dir / "alone" / (std::string(name) + ".gif");
    // The thread count differs from the batch's share on purpose of the comparison: the bytes must
    // depend on neither threads nor neighbours.
    ASSERT_EQ(Gifconv(dir, "-q --threads 3 " + options + input + " -o " + Quote(alone)).status, 0);
    EXPECT_TRUE(Bytes(alone) == Bytes(dir / "out" / (std::string(name) + ".gif"))) << name;
  }
  // No staging folder or temporary file is left beside the inputs.
  EXPECT_EQ(Names(dir / "in"), (std::vector<std::string>{"a.mp4", "b.mp4", "broken.mp4", "c.mp4"}));

  fs::copy_file(Examples() / "mandelbrot.mp4", dir / "in/broken.mp4", fs::copy_options::overwrite_existing);
  // Only the repaired clip has no GIF yet; an unchanged time shows that a.gif was skipped and not
  // written again.
  const auto before = fs::last_write_time(dir / "out/a.gif");
  const BatchRun rerun = Gifconv(dir, options + "--skip-existing --each " + list + "--out-dir " + Quote(dir / "out"));
  EXPECT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_NE(rerun.output.find("Batch: 1 done, 4 skipped, 0 failed"), std::string::npos) << rerun.output;
  EXPECT_EQ(fs::last_write_time(dir / "out/a.gif"), before);
  EXPECT_TRUE(fs::exists(dir / "out/broken.gif"));
}

// Each job is checked as its single conversion is: a video's edit refused
// for a folder of images fails that job alone.
TEST(GifconvBatch, EachJobIsCheckedAsItsSingleConversion) {
  TempDir dir;
  fs::create_directories(dir / "out");
  fs::copy_file(Examples() / "mandelbrot.mp4", dir / "clip.mp4");
  const BatchRun run = Gifconv(dir, "--width 48 --start 1 --each " + Quote(dir / "clip.mp4") + " " +
                                        Quote(Examples() / "frames") + " --out-dir " + Quote(dir / "out"));
  // The same refusal ends a single conversion with 2, but in a batch it is one failed job among
  // others and gives 1.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("frames: --start, --end and --duration apply to a video"), std::string::npos) << run.output;
  EXPECT_EQ(Names(dir / "out"), std::vector<std::string>{"clip.gif"});
}

// Each job settles its default width and delays as its single conversion
// does, and a job with huge frames is named before any runs.
TEST(GifconvBatch, JobsSettleSizesAndDelaysAsAlone) {
  TempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "alone");
  fs::create_directories(dir / "small");
  fs::copy_file(Examples() / "frames" / "frame1.jpg", dir / "small" / "a.jpg");  // 320 x 180
  const std::string inputs = Quote(Examples() / "frames") + " " + Quote(dir / "small");
  const BatchRun run = Gifconv(dir, "-q --delay 1.5 --each " + inputs + " --out-dir " + Quote(dir / "out"));
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::string name : {"frames", "small"}) {
    const std::string input = name == "frames" ? Quote(Examples() / "frames") : Quote(dir / "small");
    const fs::path alone = dir / "alone" / (name + ".gif");
    ASSERT_EQ(Gifconv(dir, "-q --delay 1.5 " + input + " -o " + Quote(alone)).status, 0);
    EXPECT_TRUE(Bytes(alone) == Bytes(dir / "out" / (name + ".gif"))) << name;
  }
  // Here the job then fails at once: a span is no edit for still images.
  const BatchRun huge = Gifconv(dir, "--width 6000 --start 1 --each " + inputs + " --out-dir " + Quote(dir / "out"));
  for (const fs::path& input : {Examples() / "frames", dir / "small"}) {
    // 320x180 enlarged to a width of 6000 is 180 * 6000 / 320 = 3375 high, and 6000 * 3375 is
    // 20.25 million pixels.
    const size_t warned = huge.output.find("gifconv: " + input.string() +
                                           ": warning: each frame of the GIF will be 6000x3375 (20 megapixels)");
    // A missing warning fails here too: find then gives npos, the largest value, which is less
    // than nothing.
    EXPECT_LT(warned, huge.output.find("Batch: ")) << huge.output;
  }
}

// Ctrl-C while several jobs run stops them all and leaves no partial GIF,
// temporary file or staging folder.
TEST(GifconvBatch, CtrlCStopsEveryJobAndLeavesNothing) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // Six inputs for three workers, so when the jobs begin others are still waiting to start.
  std::vector<std::string> args = {GIFCONV_PATH, "--keep-frames", "--keep-size", "--jobs", "3", "--each"};
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4"}) {
    fs::copy_file(Examples() / "mandelbrot.mp4", dir / name);
    args.push_back((dir / name).string());
  }
  args.push_back("--out-dir");
  args.push_back((dir / "out").string());
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    std::vector<char*> argv;
    // execv wants writable pointers ended by a null one; they point into args, which stays
    // unchanged until the exec.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Run without a shell, so that child is the command's own process and the signal goes to it.
    execv(GIFCONV_PATH, argv.data());
    // Reached only if execv fails. _exit skips the destructors, which would delete the parent's
    // TempDir.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output.
  close(err[1]);
  // Once the staging folder shows the jobs are reading.
  for (int i = 0; i < 2000 && !fs::exists(dir / "tempgif"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Sent after about 10 seconds even if no staging folder was seen, so the test cannot wait
  // forever.
  kill(child, SIGINT);
  std::string seen;
  char buffer[256];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  // The command catches the signal and exits by itself with 128 + 2, SIGINT being 2.
  EXPECT_EQ(WEXITSTATUS(status), 130) << seen;
  EXPECT_NE(seen.find("stopped"), std::string::npos) << seen;
  EXPECT_TRUE(fs::is_empty(dir / "out")) << seen;
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4", "out"}));
}

}  // namespace
