// gifconv as a user drives it: arguments, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "common/other_users.h"
#include "common/gif_reader.h"
#include "common/heif_writer.h"
#include "common/png_writer.h"
#include "common/small_disk.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "input_kinds.h"
#include "input_list.h"
#include "options.h"

namespace {

using gifapi::test::TempDir;

// Drives the built gifconv through the shell and checks exit status, messages and the files it
// leaves, with a few direct calls to the input and option helpers in between. Gifconv() is the
// common path: it runs one command line and returns a CommandRun with both streams merged. Tests
// that need stdout alone, or a process to signal, open their own pipe. Later tests build on Still,
// which holds one image and the GIF made of it as a reference, and on TwoUsers, which adds folders
// and files of different owners around a Still.
struct CommandRun {
  int status;
  std::string output;  // stdout and stderr together
};

// `environment`: assignments for the shell to put before the command.
CommandRun Gifconv(const std::string& args, const std::string& environment = "") {
  // environment stands directly before the program, so it may also be a command that runs it, such
  // as "timeout 20 ". args are not quoted here; callers quote their paths.
  const std::string command = environment + " " + std::string(GIFCONV_PATH) + " " + args + " 2>&1";
  // -1 is never an exit status, so a pipe that could not be opened fails the callers' status
  // checks.
  CommandRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  // Closed only after the output was read to its end: a program blocked on a full pipe would never
  // exit.
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

// For paths without a single quote, which would end the quoting early.
std::string Quote(const std::filesystem::path& p) {
  std::string quoted(1, '\'');
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

// Replaces what the file held. The default content is no image whatever the name says, so a file
// made this way passes checks of its name and fails only when it is read.
void Touch(const std::filesystem::path& p, const std::string& content = "not an image") {
  std::ofstream(p, std::ios::binary) << content;
}

TEST(Gifconv, HelpDocumentsEveryOption) {
  const CommandRun run = Gifconv("--help");
  EXPECT_EQ(run.status, 0);
  // Besides options the list holds phrases of the explanations, such as what a loop count of 0
  // does.
  for (const char* option : {"--fps",
                             "--width",
                             "--keep-size",
                             "--keep-frames",
                             "--blend",
                             "--filter",
                             "--float",
                             "--loop",
                             "--threads",
                             "--help",
                             "--version",
                             "-q",
                             "--trace",
                             "-o",
                             "lanczos3",
                             "0 repeats forever",
                             "Transparency is kept",
                             "--height",
                             "--start",
                             "--end",
                             "--duration",
                             "--crop",
                             "--speed",
                             "--reverse",
                             "--bounce",
                             "--delay",
                             "--fps=10"})
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
}

TEST(Gifconv, VersionPrintsAndSucceeds) {
  const CommandRun run = Gifconv("--version");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("gifconv "), std::string::npos);
}

TEST(Gifconv, UsageErrorsExitWithTwoAndSayWhy) {
  TempDir dir;
  Touch(dir / "a.png");
  Touch(dir / "IMG_1.JPG");
  Touch(dir / "clip.mov");
  Touch(dir / "second.MP4");
  Touch(dir / "notes.txt");
  std::filesystem::create_directory(dir / "empty");
  const std::string a = Quote(dir / "a.png");
  // The files have the right names but no real content, so these errors must come from the
  // arguments, names and folders alone. Limits are tried just outside: --delay 655.36 is 65536
  // hundredths, one more than the 16 bits of a GIF delay hold, and --start 1:60 has one second too
  // many for its minute. An attached but missing value, as in "--width= ", is refused as an empty
  // one and does not take the next argument.
  const struct {
    std::string args, message;
  } cases[] = {
      {"", "no input given"},
      {a, "no output given"},
      {"--bogus " + a + " -o x.gif", "unknown option '--bogus'"},
      {"--fps 0 " + a + " -o x.gif", "--fps must be a whole number"},
      {"--fps ten " + a + " -o x.gif", "--fps must be a whole number"},
      {"--fps 101 " + a + " -o x.gif", "from 1 to 100, not '101' (a GIF shows at most 100 frames per second)"},
      {"--width -5 " + a + " -o x.gif", "--width must be a whole number"},
      {"--loop 70000 " + a + " -o x.gif", "--loop must be a whole number"},
      {"--threads 0 " + a + " -o x.gif", "--threads must be a whole number"},
      {"--filter sharpest " + a + " -o x.gif", "unknown filter 'sharpest'"},
      {"--filter 18 " + a + " -o x.gif", "unknown filter '18'"},
      {"--width", "--width needs a value"},
      {"--height 0 " + a + " -o x.gif", "--height must be a whole number from 1 to 65535"},
      {"--start 1:60 " + a + " -o x.gif", "--start must be a time in seconds (12.5) or [hh:]mm:ss[.ms]"},
      {"--start -1 " + a + " -o x.gif",
       "--start must be a time in seconds (12.5) or [hh:]mm:ss[.ms] (1:02.5), not '-1'"},
      {"--end 0 " + a + " -o x.gif", "--end must be a time in seconds (12.5) or [hh:]mm:ss[.ms] (1:02.5) above 0"},
      {"--start 2 --end 1.5 " + a + " -o x.gif", "--end must lie after --start"},
      {"--end 2 --duration 1 " + a + " -o x.gif", "--end and --duration cannot both be given"},
      {"--start 1 " + a + " -o x.gif", "--start, --end and --duration apply to a video, not to still images"},
      {"--crop 10:10:5 " + a + " -o x.gif", "--crop must be W:H:X:Y in whole pixels"},
      {"--crop 0:10:5:5 " + a + " -o x.gif", "--crop must be W:H:X:Y in whole pixels"},
      {"--speed 4.5 " + a + " -o x.gif", "--speed must be a number from 0.25 to 4, not '4.5'"},
      {"--speed fast " + a + " -o x.gif", "--speed must be a number from 0.25 to 4, not 'fast'"},
      {Quote(dir / "missing.png") + " -o x.gif", "does not exist"},
      {Quote(dir / "notes.txt") + " -o x.gif", "not a recognised type"},
      {Quote(dir / "clip.mov") + " " + Quote(dir / "second.MP4") + " -o x.gif", "only one video can be converted"},
      {Quote(dir / "clip.mov") + " " + a + " -o x.gif", "a video cannot be mixed with images"},
      {Quote(dir / "IMG_1.JPG") + " " + Quote(dir / "clip.mov") + " -o x.gif", "a video cannot be mixed with images"},
      {Quote(dir / "empty") + " -o x.gif", "holds no images"},
      {a + " -o " + Quote(dir / "nofolder" / "x.gif"), "output folder"},
      {a + " -o " + Quote(dir.path()), "is a folder"},
      // Values attached with '=', and flags that take none.
      {"--fps=ten " + a + " -o x.gif", "--fps must be a whole number from 1 to 100, not 'ten'"},
      {"--width= " + a + " -o x.gif", "--width must be a whole number from 1 to 65535, not ''"},
      {"--keep-size=yes " + a + " -o x.gif", "--keep-size takes no value"},
      {"--delay 0.005 " + a + " -o x.gif", "--delay must be seconds in hundredths from 0.01 to 655.35, not '0.005'"},
      {"--delay=655.36 " + a + " -o x.gif", "--delay must be seconds in hundredths from 0.01 to 655.35"},
      {"--delay 2 " + Quote(dir / "clip.mov") + " -o x.gif", "--delay applies to still images"},
      // Options that contradict each other.
      {"--keep-size --width 320 " + a + " -o x.gif", "--keep-size and --width or --height cannot both be given"},
      {"--height=90 --keep-size " + a + " -o x.gif", "--keep-size and --width or --height cannot both be given"},
      {"--keep-frames --fps 10 " + a + " -o x.gif", "--keep-frames and --fps cannot both be given"},
      {"--delay 2 --fps 5 " + a + " -o x.gif", "--delay and --fps or --speed cannot both be given"},
      {"--delay 2 --speed 2 " + a + " -o x.gif", "--delay and --fps or --speed cannot both be given"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Gifconv(c.args);
    // 2 is the status for a command line refused, 1 the one for a conversion that failed.
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
  }
}

TEST(Gifconv, FailedConversionExitsWithOneAndLeavesNothing) {
  TempDir dir;
  Touch(dir / "broken.png");
  // The output gets a folder of its own, so that a temporary file left behind shows as well as a
  // partial GIF.
  std::filesystem::create_directory(dir / "out");
  const CommandRun run = Gifconv("-q " + Quote(dir / "broken.png") + " -o " + Quote(dir / "out" / "x.gif"));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("conversion failed"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST(Gifconv, FailedConversionKeepsAnExistingOutput) {
  TempDir dir;
  Touch(dir / "broken.png");
  // Recognisable content: a conversion that fails must not have emptied or replaced the file
  // beforehand.
  Touch(dir / "x.gif", "precious");
  const CommandRun run = Gifconv("-q " + Quote(dir / "broken.png") + " -o " + Quote(dir / "x.gif"));
  EXPECT_EQ(run.status, 1) << run.output;
  std::ifstream in(dir / "x.gif");
  // The extra parentheses keep this from being read as the declaration of a function.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious");
}

TEST(NaturalOrder, NumbersCompareByValue) {
  // Runs of digits compare as numbers, so 2 comes before 10 and 007 before 10. With equal values
  // the one with fewer leading zeros comes first, which keeps f1 and f01 in a fixed order. Equal
  // names give false, as sorting requires of a less-than.
  const struct {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"frame2.png", "frame10.png", true},
      {"frame10.png", "frame2.png", false},
      {"a.png", "b.png", true},
      {"f01.png", "f1.png", false},
      {"f1.png", "f01.png", true},
      {"f9", "f9a", true},
      {"x", "x", false},
      {"img007.png", "img10.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(gifconv::NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(InputList, FolderExpandsToItsImagesInNaturalOrder) {
  TempDir dir;
  for (const char* name :
       {"frame10.png", "frame2.png", "frame1.png", "notes.txt", "shot3.PNG", "IMG_4.jpeg", "scan5.TIF", "clip.mp4"})
    Touch(dir / name);
  // A folder with an image's name must not be taken for an image.
  std::filesystem::create_directory(dir / "sub.png");
  const auto list = gifconv::ExpandInputs({(dir.path()).string()});
  ASSERT_TRUE(list.error.empty()) << list.error;
  std::vector<std::string> names;
  for (const auto& f : list.files) names.push_back(f.filename().string());
  // Capitals sort before small letters, so IMG_4 leads, and frame2 comes before frame10 by value.
  // The text file and the video are left out without an error.
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_4.jpeg", "frame1.png", "frame2.png", "frame10.png", "scan5.TIF",
                                             "shot3.PNG"}));
}

TEST(InputKinds, CameraNamesInAnyCase) {
  const struct {
    const char* name;
    // The extension the library is given for that kind of file. Several share one: the containers
    // other than WMV, and also GIF and WebP, go as .mp4, and upper or lower case makes no
    // difference.
    const char* library;
  } kCases[] = {
      {"IMG_0001.JPG", ".jpg"}, {"a.jpeg", ".jpg"},      {"b.Jpeg", ".jpg"},  {"scan.tif", ".tiff"},
      {"scan.TIFF", ".tiff"},   {"x.PNG", ".png"},       {"x.Bmp", ".bmp"},   {"VID.MP4", ".mp4"},
      {"clip.mov", ".mp4"},     {"clip.M4V", ".mp4"},    {"c.mkv", ".mp4"},   {"c.webm", ".mp4"},
      {"c.AVI", ".mp4"},        {"c.WMV", ".wmv"},       {"notes.txt", ""},   {"noext", ""},
      {"cam.MTS", ".mp4"},      {"cam.m2ts", ".mp4"},    {"tv.ts", ".mp4"},   {"phone.3gp", ".mp4"},
      {"old.MPG", ".mp4"},      {"old.mpeg", ".mp4"},    {"web.flv", ".mp4"}, {"funny.GIF", ".mp4"},
      {"sticker.WEBP", ".mp4"}, {"IMG_1.HEIC", ".heic"}, {"p.heif", ".heif"}, {"c.HIF", ".heif"},
  };
  for (const auto& c : kCases) EXPECT_EQ(gifconv::LibraryExtensionFor(c.name), c.library) << c.name;
}

TEST(FilterMode, NamesGiveTheFixedPointModeUnlessFloat) {
  // A name gives the fixed-point mode, and with the float flag its floating-point one: 7 and 6 for
  // lanczos3. A mode's number is accepted as it stands, but a negative one gives no mode.
  EXPECT_EQ(gifconv::FilterMode("lanczos3", false), 7);
  EXPECT_EQ(gifconv::FilterMode("lanczos3", true), 6);
  EXPECT_EQ(gifconv::FilterMode("triangle", false), 1);
  EXPECT_EQ(gifconv::FilterMode("blackman", true), 16);
  EXPECT_EQ(gifconv::FilterMode("12", false), 12);
  EXPECT_EQ(gifconv::FilterMode("-1", false), std::nullopt);
}

}  // namespace

namespace {

std::filesystem::path ExampleDir() { return gifapi::test::ProjectDir() / "examples"; }

// Camera, phone, broadcast and old web containers, and an animated GIF
// (each frame with its own delay), converted at their own length.
TEST(Gifconv, ConvertsMoreContainersAndAnimatedGifs) {
  GIFAPI_REQUIRE_FFMPEG();
  TempDir dir;
  // Asked for at run time, because the H.264 encoder's name depends on how ffmpeg was built.
  const std::string h264 = gifapi::test::Mp4VideoEncoder();
  const struct {
    const char* name;
    std::vector<std::string> encoding;
  } kCases[] = {
      {"cam.MTS", {"-c:v", h264, "-f", "mpegts"}},       {"cam.m2ts", {"-c:v", h264, "-f", "mpegts"}},
      {"tv.ts", {"-c:v", h264, "-f", "mpegts"}},         {"phone.3gp", {"-c:v", h264, "-f", "3gp"}},
      {"old.mpg", {"-c:v", "mpeg2video", "-f", "mpeg"}}, {"old.mpeg", {"-c:v", "mpeg2video", "-f", "mpeg"}},
      {"web.flv", {"-c:v", "flv", "-f", "flv"}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = gifapi::test::TestSource(64, 48, "30", 3.0);
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    // The encoding comes after the source because ffmpeg applies output options to the file that
    // follows them.
    args.insert(args.end(), c.encoding.begin(), c.encoding.end());
    ASSERT_TRUE(gifapi::test::MakeClip(dir / c.name, args)) << c.name;
    const CommandRun run = Gifconv("-q --keep-size " + Quote(dir / c.name) + " -o " + Quote(dir / "out.gif"));
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    const auto gif = gifapi::test::ReadGif(dir / "out.gif");
    ASSERT_TRUE(gif) << c.name;
    int total = 0;
    for (const auto& f : gif->frames) total += f.delay;
    // The source runs 3 s at 30 frames a second. Without --keep-frames the GIF is sampled at 20 a
    // second: 60 frames whose delays add up to 300 hundredths, the clip's full length.
    EXPECT_EQ(gif->frames.size(), 60u) << c.name;
    EXPECT_EQ(total, 300) << c.name;
  }
  // 1 s at 10 frames a second, then 1 s at 25: kept frames keep their delays.
  ASSERT_TRUE(gifapi::test::MakeClip(
      dir / "in.GIF",
      {"-filter_complex", "testsrc2=s=64x48:r=10:d=1[a];testsrc2=s=64x48:r=25:d=1[b];[a][b]concat=n=2:v=1", "-fps_mode",
       "passthrough"}));
  const CommandRun run =
      Gifconv("-q --keep-size --keep-frames " + Quote(dir / "in.GIF") + " -o " + Quote(dir / "out.gif"));
  ASSERT_EQ(run.status, 0) << run.output;
  const auto in = gifapi::test::ReadGif(dir / "in.GIF");
  const auto out = gifapi::test::ReadGif(dir / "out.gif");
  // Both must have been read before either is looked into below.
  ASSERT_TRUE(in && out);
  std::vector<int> inDelays, outDelays;
  for (const auto& f : in->frames) inDelays.push_back(f.delay);
  for (const auto& f : out->frames) outDelays.push_back(f.delay);
  // Compared with the delays read from the input itself and not with fixed numbers, so the test
  // does not depend on how ffmpeg rounds them.
  EXPECT_EQ(outDelays, inDelays);
}

// An animated WebP: each frame keeps its delay, or is sampled at the output
// rate over the same length.
TEST(Gifconv, ConvertsAnimatedWebp) {
  GIFAPI_REQUIRE_FFMPEG();
  // The encoder is optional in ffmpeg, so its absence skips the test and does not fail it.
  if (!gifapi::test::FfmpegHasEncoder("libwebp_anim")) GTEST_SKIP() << "ffmpeg has no libwebp_anim encoder";
  TempDir dir;
  ASSERT_TRUE(gifapi::test::MakeClip(
      dir / "in.WebP",
      {"-f", "lavfi", "-i", "nullsrc=s=16x12:r=5:d=0.6,format=rgba,geq=r='if(lte(X,N),255,40)':g=60:b=90", "-c:v",
       "libwebp_anim", "-lossless", "1", "-loop", "0"}));
  // Indexed by keep: [1] holds the delays of the kept frames, [0] those of the sampled ones.
  std::vector<int> delays[2];
  for (const bool keep : {true, false}) {
    const CommandRun run = Gifconv(std::string("-q --keep-size ") + (keep ? "--keep-frames " : "") +
                                   Quote(dir / "in.WebP") + " -o " + Quote(dir / "out.gif"));
    ASSERT_EQ(run.status, 0) << run.output;
    const auto gif = gifapi::test::ReadGif(dir / "out.gif");
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->width, 16);
    for (const auto& f : gif->frames) delays[keep].push_back(f.delay);
  }
  // The source is 0.6 s at 5 frames a second, so 3 frames of 20 hundredths each.
  ASSERT_EQ(delays[1].size(), 3u);
  EXPECT_EQ(delays[1][0], 20);
  EXPECT_EQ(delays[1][1], 20);
  const int kept = std::accumulate(delays[1].begin(), delays[1].end(), 0);
  // Sampling moves frames to the output rate's grid, so the length may differ a little: up to 5
  // hundredths are allowed.
  EXPECT_NEAR(std::accumulate(delays[0].begin(), delays[0].end(), 0), kept, 5);
}

TEST(Gifconv, ConvertsAFolderOfImages) {
  TempDir dir;
  const CommandRun run = Gifconv("-q --width 160 " + Quote(ExampleDir() / "frames") + " -o " + Quote(dir / "x.gif"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.output.empty()) << run.output;  // -q, and no trace lines
  std::ifstream in(dir / "x.gif", std::ios::binary);
  // Six bytes without a closing zero, so the string below is made with its length.
  char magic[6] = {};
  in.read(magic, 6);
  EXPECT_EQ(std::string(magic, 6), "GIF89a");
  // Only the GIF: the temporary file it was written to is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

// A file that cannot be opened gives an empty string and no error, so callers check the status or
// the size before they trust that two results are equal.
std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain kernel forms, forced through the environment, on 8 threads write
// the same bytes as the fast ones on one: video (YUV rows, blending,
// difference masks) and stills (two filters in both weight formats), scaled
// down and up.
TEST(Gifconv, PlainKernelsWriteTheSameBytes) {
  TempDir dir;
  const std::filesystem::path examples = ExampleDir();
  // The inputs vary what the kernels do: one video with blending, then the still images with a
  // width of 400 and one of 90 under two different filters.
  const std::string cases[] = {
      "--width 72 --blend " + Quote(examples / "mandelbrot.mp4"),
      "--width 400 --filter 7 " + Quote(examples / "frames"),
      "--width 90 --filter spline36 " + Quote(examples / "frames"),
  };
  for (const std::string& args : cases) {
    const CommandRun fast = Gifconv("-q --threads 1 " + args + " -o " + Quote(dir / "fast.gif"));
    const CommandRun plain =
        Gifconv("-q --threads 8 " + args + " -o " + Quote(dir / "plain.gif"), "GIFAPI_PLAIN_KERNELS=1");
    ASSERT_EQ(fast.status, 0) << fast.output;
    ASSERT_EQ(plain.status, 0) << plain.output;
    const std::string bytes = FileBytes(dir / "fast.gif");
    // More than the six bytes of the signature, so that two empty files cannot pass as equal.
    EXPECT_GT(bytes.size(), 6u) << args;
    EXPECT_TRUE(bytes == FileBytes(dir / "plain.gif")) << args;
  }
}

// Started on a video; once it reports progress, sent `signals` one after
// the other. The exit status and what it printed.
CommandRun StopVideoWith(const TempDir& dir, const std::vector<int>& signals) {
  int err[2];
  // Failures here return a status of -1 with a reason, since ASSERT cannot be used in a function
  // that returns a value.
  if (pipe(err) != 0) return {-1, "no pipe"};
  const pid_t child = fork();
  if (child < 0) return {-1, "no fork"};
  if (child == 0) {
    // Only stderr goes into the pipe: the progress the parent waits for is written there.
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    const std::string in = (dir / "clip.mp4").string(), out = (dir / "clip.gif").string();
    // The closing null is cast because a bare nullptr or 0 need not be passed as a char pointer in
    // a variable argument list.
    execl(GIFCONV_PATH, GIFCONV_PATH, "--keep-frames", in.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit leaves without running the parent's destructors in the
    // child.
    _exit(127);
  }
  // The parent's copy of the write end must go, or the reads below would never see the end of the
  // output.
  close(err[1]);
  std::string seen;
  char buffer[256];
  ssize_t n;
  // Searches all that was read so far, as the phrase may be split between two reads. The loop also
  // ends if the program finishes without printing it.
  while (seen.find("Reading video") == std::string::npos && (n = read(err[0], buffer, sizeof buffer)) > 0)
    seen.append(buffer, static_cast<size_t>(n));
  // Sent with no pause between them, so a second one can arrive while the first is still being
  // handled. The child is not waited for yet, so its process id cannot have passed to another
  // process.
  for (const int s : signals) kill(child, s);
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  // Waited for after the pipe was read to its end, so the child cannot be stuck writing.
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

// Stopped any way, the conversion cleans up as for one Ctrl-C: no GIF, no
// temporary file, no staging folder.
TEST(Gifconv, StoppedAnyWayLeavesNothing) {
  const struct {
    const char* name;
    std::vector<int> signals;
  } kCases[] = {{"Ctrl-C", {SIGINT}}, {"Ctrl-C twice", {SIGINT, SIGINT}}, {"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that what one run leaves is not blamed on the next.
    TempDir dir;
    std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "clip.mp4");
    const CommandRun run = StopVideoWith(dir, c.signals);
    // 128 plus the first signal's number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP. A
    // second Ctrl-C does not change it.
    EXPECT_EQ(run.status, 128 + c.signals.front()) << run.output;
    EXPECT_NE(run.output.find("stopped"), std::string::npos) << run.output;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"clip.mp4"});
  }
}

TEST(Gifconv, TraceLinesReachStdoutOnlyWithTrace) {
  TempDir dir;
  // A copy: the staging folder goes beside the video.
  std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "clip.mp4");
  const std::string clip = Quote(dir / "clip.mp4");
  // The host's own GIFAPI_TRACE never decides: --trace does.
  const struct {
    const char* environment;
    const char* flag;
    // Each row sets the environment against the flag, so a program that followed the variable
    // would fail both.
    bool traced;
  } kCases[] = {{"GIFAPI_TRACE=1", "", false}, {"GIFAPI_TRACE=0", "--trace", true}};
  for (const auto& c : kCases) {
    // Does not use Gifconv(), which merges the streams: stderr is dropped so that what arrives is
    // stdout alone.
    const std::string command = std::string("env ") + c.environment + " " + GIFCONV_PATH + " -q --width 32 " + c.flag +
                                " " + clip + " -o " + Quote(dir / "x.gif") + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    ASSERT_EQ(pclose(pipe), 0) << command;
    SCOPED_TRACE(command);
    if (c.traced) {
      // rfind with position 0 matches only at the start: nothing may come before the first trace
      // line.
      EXPECT_EQ(out.rfind("open", 0), 0u) << out.substr(0, 200);
      EXPECT_NE(out.find("Processed 90 samples\n"), std::string::npos) << out.substr(0, 200);
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

// A run with its own temporary folder, which must be empty again afterwards.
CommandRun GifconvWithTemp(const TempDir& temp, const std::string& args) {
  return Gifconv(args, "TMPDIR=" + Quote(temp.path()));
}

bool IsEmptyFolder(const std::filesystem::path& p) { return std::filesystem::is_empty(p); }

TEST(Gifconv, CameraNamesConvertAndLeaveNoLinksBehind) {
  TempDir dir, temp;
  std::filesystem::create_directory(dir / "DCIM");
  const char* names[] = {"IMG_0001.JPG", "IMG_0002.jpeg", "IMG_0010.JPEG"};
  // frame1 to frame3 are copied under the three camera names, in that order.
  for (int i = 0; i < 3; ++i)
    std::filesystem::copy_file(ExampleDir() / "frames" / ("frame" + std::to_string(i + 1) + ".jpg"),
                               dir / "DCIM" / names[i]);
  std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "VID_0001.MOV");
  const struct {
    // A folder, a single image and a video, as each takes its own way through the program.
    std::string input;
  } kCases[] = {{Quote(dir / "DCIM")}, {Quote(dir / "DCIM" / "IMG_0002.jpeg")}, {Quote(dir / "VID_0001.MOV")}};
  for (const auto& c : kCases) {
    const CommandRun run = GifconvWithTemp(temp, "-q --width 160 " + c.input + " -o " + Quote(dir / "x.gif"));
    EXPECT_EQ(run.status, 0) << c.input << "\n" << run.output;
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_TRUE(IsEmptyFolder(temp.path())) << c.input;
    EXPECT_FALSE(std::filesystem::exists(dir / "tempgif"));
    // remove gives true only if there was a file, so this checks that the GIF was made and also
    // clears it for the next case.
    EXPECT_TRUE(std::filesystem::remove(dir / "x.gif")) << c.input;
  }
}

// --opt=value is --opt value; options that do nothing together are named.
TEST(Gifconv, AttachedValuesAndOptionsWithoutEffect) {
  TempDir dir;
  const std::string frames = Quote(ExampleDir() / "frames");
  const std::string clip = Quote(ExampleDir() / "mandelbrot.mp4");
  ASSERT_EQ(Gifconv("-q --fps 4 --width 48 --filter cubic " + frames + " -o " + Quote(dir / "a.gif")).status, 0);
  ASSERT_EQ(Gifconv("-q --fps=4 --width=48 --filter=cubic " + frames + " --output=" + Quote(dir / "b.gif")).status, 0);
  // Equal bytes show that the second form's values were really taken, not just accepted. --output
  // is the long form of -o.
  EXPECT_EQ(FileBytes(dir / "a.gif"), FileBytes(dir / "b.gif"));
  const struct {
    // These are warnings and not errors: the run still succeeds, and -q does not hide them.
    std::string args, warning;
  } kCases[] = {
      {"--keep-frames --blend --width 32 " + clip, "warning: --blend has no effect with --keep-frames"},
      {"--blend --width 32 " + frames, "warning: --keep-frames and --blend apply to a video"},
  };
  for (const auto& c : kCases) {
    const CommandRun run = Gifconv("-q " + c.args + " -o " + Quote(dir / "c.gif"));
    EXPECT_EQ(run.status, 0) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.warning), std::string::npos) << c.args << "\n" << run.output;
  }
}

// A slideshow: each image shown for the delay given, as long as a GIF can
// hold; with -O a repeated image stays up for as many delays.
TEST(Gifconv, DelayOfStillImages) {
  TempDir dir;
  const std::filesystem::path frames = ExampleDir() / "frames";
  std::filesystem::create_directory(dir / "show");
  // The first two images are the same, the third differs, so there is exactly one repeat to merge.
  std::filesystem::copy_file(frames / "frame1.jpg", dir / "show" / "1.jpg");
  std::filesystem::copy_file(frames / "frame1.jpg", dir / "show" / "2.jpg");
  std::filesystem::copy_file(frames / "frame2.jpg", dir / "show" / "3.jpg");
  const struct {
    std::string args;
    // In hundredths of a second. With --delay 3 -O the two equal images become one frame of 300 +
    // 300 = 600. With --delay 400 --lossy 20 they would need 80000, more than a GIF delay can
    // hold, so the frame gets the largest value, 65535.
    std::vector<int> delays;
  } kCases[] = {
      {"--delay 2.5", {250, 250, 250}},
      {"--delay=0.01", {1, 1, 1}},
      {"--delay 655.35 --reverse", {65535, 65535, 65535}},
      {"--delay 3 -O", {600, 300}},
      {"--delay 400 --lossy 20", {65535, 40000}},
  };
  for (const auto& c : kCases) {
    const CommandRun run =
        Gifconv("-q --width 32 " + c.args + " " + Quote(dir / "show") + " -o " + Quote(dir / "x.gif"));
    ASSERT_EQ(run.status, 0) << c.args << "\n" << run.output;
    const auto gif = gifapi::test::ReadGif(dir / "x.gif");
    ASSERT_TRUE(gif) << c.args;
    std::vector<int> delays;
    for (const auto& f : gif->frames) delays.push_back(f.delay);
    EXPECT_EQ(delays, c.delays) << c.args;
  }
}

// Progress on plain lines reaches the whole of each stage before "Done".
TEST(Gifconv, ProgressEndsAtTheWhole) {
  TempDir dir;
  const CommandRun run =
      Gifconv("--width 32 " + Quote(ExampleDir() / "mandelbrot.mp4") + " -o " + Quote(dir / "x.gif"));
  ASSERT_EQ(run.status, 0) << run.output;
  const size_t done = run.output.find("\nDone in ");
  ASSERT_NE(done, std::string::npos) << run.output;
  // Searched backwards from "Done", so this is the last progress line of the writing stage.
  const size_t last = run.output.rfind("\nWriting GIF: ", done);
  ASSERT_NE(last, std::string::npos) << run.output;
  // Leaves out the line breaks on both sides: it starts one after the first and stops before the
  // one that precedes "Done".
  const std::string line = run.output.substr(last + 1, done - last - 1);
  // Must end at 60/60: a report held back to save output would leave the last line short of the
  // whole.
  EXPECT_EQ(line.rfind("Writing GIF: 60/60 (100%) ", 0), 0u) << run.output;
}

TEST(Gifconv, SkippedImagesAreNamed) {
  TempDir dir;
  std::filesystem::copy_file(ExampleDir() / "frames" / "frame1.jpg", dir / "a1.jpg");
  // Lies between two good images in the order of the names, so the run has to go on past it.
  Touch(dir / "a2.jpg");
  std::filesystem::copy_file(ExampleDir() / "frames" / "frame2.jpg", dir / "a3.jpg");
  const CommandRun run = Gifconv("-q --width 160 " + Quote(dir.path()) + " -o " + Quote(dir / "x.gif"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: 1 of 3 images could not be read"), std::string::npos) << run.output;
  // Each with the library's reason.
  EXPECT_NE(run.output.find("a2.jpg: damaged, too large, or not an image"), std::string::npos) << run.output;
  // Only the image left out is named; a good one must not appear in the warning.
  EXPECT_EQ(run.output.find("a1.jpg"), std::string::npos) << run.output;
}

// Phone photos among other images: each shown in its own colour, a damaged
// one left out by name.
TEST(Gifconv, ConvertsHeifPhotosAmongOtherImages) {
  TempDir dir;
  // A picture of one colour, 48 x 32, with four values a pixel and the last one, alpha, fully
  // opaque.
  const auto solid = [](uint16_t r, uint16_t g, uint16_t b) {
    gifapi::test::HeifPicture p;
    p.width = 48;
    p.height = 32;
    for (int i = 0; i < 48 * 32; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 255});
    return p;
  };
  std::string why;
  const std::vector<uint8_t> blue = gifapi::test::EncodeHeif(solid(0, 0, 255), why);
  // An empty result means that libheif has no HEVC encoder to use; why holds its reason.
  if (blue.empty()) GTEST_SKIP() << "libheif cannot encode HEVC here (" << why << ")";
  std::vector<uint8_t> red(48 * 32 * 4, 0);
  // Sets the first and fourth byte of each pixel: opaque red, with green and blue left at 0.
  for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  ASSERT_TRUE(gifapi::test::WritePng(dir / "a1.png", 48, 32, red, false));
  // size may be less than the bytes given, which is how a cut-off file is made.
  const auto put = [&](const char* name, const std::vector<uint8_t>& bytes, size_t size) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), size);
  };
  put("a2.HEIC", blue, blue.size());
  const std::vector<uint8_t> green = gifapi::test::EncodeHeif(solid(0, 255, 0), why);
  put("a3.hif", green, green.size());
  // Half a file: it has the right name and a good beginning but cannot be decoded.
  put("a4.heif", blue, blue.size() / 2);
  const CommandRun run = Gifconv("-q --keep-size " + Quote(dir.path()) + " -o " + Quote(dir / "x.gif"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: 1 of 4 images could not be read"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("a4.heif: damaged, too large, or not an image"), std::string::npos) << run.output;
  const auto gif = gifapi::test::ReadGif(dir / "x.gif");
  ASSERT_TRUE(gif);
  const auto canvases = gifapi::test::CompositeFrames(*gif);
  // The names put the frames in the order a1 to a4, and the damaged a4 adds none.
  ASSERT_EQ(canvases.size(), 3u);
  const std::array<std::array<int, 3>, 3> kShown = {{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}}};
  for (size_t f = 0; f < 3; ++f) {
    // The pixel in row 16, column 24, the middle of the 48 x 32 picture: (16 * 48 + 24) * 4 = 3168
    // bytes in. It keeps clear of the edges.
    const uint8_t* centre = canvases[f].data() + (16 * 48 + 24) * 4;
    // Within 8 and not equal, because the HEVC and palette steps may shift a colour slightly.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], kShown[f][c], 8) << "frame " << f << " channel " << c;
  }
}

// Refused before anything is made, with what is wrong; the failures after a
// run say what failed.
TEST(Gifconv, SizesAndFailuresAreExplained) {
  TempDir dir;
  std::filesystem::copy_file(ExampleDir() / "frames" / "frame1.jpg", dir / "photo.jpg");  // 320 x 180
  std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "clip.mp4");          // 480 x 270
  Touch(dir / "broken.mp4");
  Touch(dir / "broken.png");
  // The length is given because the text holds zero bytes; without it the string would end at the
  // first.
  Touch(dir / "broken.webp", std::string("RIFF\x10\0\0\0WEBPVP8 \x04\0\0\0junk", 24));
  const struct {
    std::string args;
    // 2 where the request does not fit the input, 1 where the input turned out to be unreadable.
    int status;
    // The sizes are those of the copies above. A width of 400 makes the 320x180 photo 400x225,
    // which is larger, so the area filter is refused. A crop 100 wide at 300 ends at 400, beyond
    // the photo's 320, and one at 400 ends at 500, beyond the clip's 480. At width 1 the photo
    // would be less than one pixel high.
    std::string message;
  } kCases[] = {
      {"--filter area --width 400 " + Quote(dir / "photo.jpg"), 2,
       "--filter area only shrinks, but '" + (dir / "photo.jpg").string() + "' (320x180) would be enlarged to 400x225"},
      {"--filter 13 --width 481 " + Quote(dir / "clip.mp4"), 2, "(480x270) would be enlarged to 481x270"},
      {"--width 1 " + Quote(dir / "photo.jpg"), 2, "--width 1 is too small for"},
      {"--crop 100:100:300:0 " + Quote(dir / "photo.jpg"), 2, "--crop 100:100:300:0 lies outside"},
      {"--crop 100:100:400:0 " + Quote(dir / "clip.mp4"), 2, "--crop 100:100:400:0 lies outside"},
      // Found by the library, which knows the video's length.
      {"--start 1:00 " + Quote(dir / "clip.mp4"), 2, "the start (60 s) is not before the end of the video"},
      {Quote(dir / "broken.mp4"), 1,
       "the video '" + (dir / "broken.mp4").string() + "' could not be read: not a video that can be decoded"},
      {Quote(dir / "broken.png"), 1,
       "the image '" + (dir / "broken.png").string() + "' could not be read: damaged, too large, or not an image"},
      {Quote(dir / "broken.webp"), 1,
       "the video '" + (dir / "broken.webp").string() + "' could not be read: a damaged WebP file"},
  };
  for (const auto& c : kCases) {
    const CommandRun run = Gifconv("-q " + c.args + " -o " + Quote(dir / "x.gif"));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
    // All cases name the same output, so no refused or failed run may have made it.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.gif"));
  }
  // Shrinking with the area filter is what it is for.
  EXPECT_EQ(Gifconv("-q --filter area --width 100 " + Quote(dir / "photo.jpg") + " -o " + Quote(dir / "x.gif")).status,
            0);
}

}  // namespace

namespace {

// A small still and the GIF gifconv makes of it as a plain file.
struct Still {
  // Declared first because the path below is built from it when the members are initialised.
  TempDir dir;
  std::filesystem::path png = dir / "a.png";
  std::string gif;
  // Takes whichever image the examples folder lists first. Which one does not matter, as tests
  // compare only with the GIF made here from the same copy. If that run fails, gif stays empty; a
  // constructor cannot use ASSERT, so the tests check for it.
  Still() {
    std::filesystem::copy_file(
        ExampleDir() / "frames" / std::filesystem::directory_iterator(ExampleDir() / "frames")->path().filename(), png);
    const CommandRun run = Gifconv("-q --width 40 " + Quote(png) + " -o " + Quote(dir / "plain.gif"));
    if (run.status == 0) gif = FileBytes(dir / "plain.gif");
  }
  // The same options as the run that made gif, so its bytes can be expected at any output.
  std::string Args(const std::filesystem::path& output) const {
    return "-q --width 40 " + Quote(png) + " -o " + Quote(output);
  }
};

}  // namespace

TEST(GifconvOutputs, StandardOutputGetsTheGifAndNothingElse) {
  Still still;
  ASSERT_FALSE(still.gif.empty());
  // Trace lines go to stdout too and would mix with the GIF, so the two together are refused.
  const CommandRun traced = Gifconv("--trace " + still.Args("-"));
  EXPECT_EQ(traced.status, 2);
  EXPECT_NE(traced.output.find("--trace"), std::string::npos) << traced.output;
  {
    // Not through Gifconv(): its 2>&1 would put messages among the GIF's bytes.
    const std::string command = std::string(GIFCONV_PATH) + " " + still.Args("-") + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    // Equality with the plain file also shows that no byte was added before or after the GIF.
    EXPECT_EQ(out, still.gif);
  }
}

TEST(GifconvOutputs, LinksWriteThroughAndSpecialFilesGetTheBytes) {
  Still still;
  ASSERT_FALSE(still.gif.empty());
  namespace fs = std::filesystem;
  const TempDir& dir = still.dir;
  // A link to a file not made yet, and one to an existing file in another
  // folder: the link stays, its target gets the GIF.
  fs::create_directory(dir / "elsewhere");
  // Points to a file that does not exist yet, by an absolute path.
  fs::create_symlink(dir / "elsewhere" / "new.gif", dir / "to-new.gif");
  Touch(dir / "elsewhere" / "old.gif", "old");
  // A relative target counts from the link's own folder, not from the one the command runs in.
  fs::create_symlink("elsewhere/old.gif", dir / "to-old.gif");
  for (const char* link : {"to-new.gif", "to-old.gif"}) {
    SCOPED_TRACE(link);
    EXPECT_EQ(Gifconv(still.Args(dir / link)).status, 0);
    // Replacing the link by a file would give the right bytes too, so its being a link is checked
    // on its own.
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_EQ(FileBytes(dir / link), still.gif);
  }
  // The two targets and nothing else: a temporary file made beside a target must be gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), {}), 2);

  // A FIFO: its reader gets the GIF.
  ASSERT_EQ(mkfifo((dir / "pipe.gif").c_str(), 0600), 0);
  std::string fromFifo;
  // Opening a FIFO waits for the other side, so the reader needs a thread of its own while the
  // command writes.
  std::thread reader([&] { fromFifo = FileBytes(dir / "pipe.gif"); });
  EXPECT_EQ(Gifconv(still.Args(dir / "pipe.gif")).status, 0);
  // fromFifo belongs to the reader until the join and may be looked at only after it.
  reader.join();
  EXPECT_EQ(fromFifo, still.gif);
  EXPECT_EQ(fs::status(dir / "pipe.gif").type(), fs::file_type::fifo);

  // A character device stays one (a null device of the test's own; only
  // root may make one).
  if (mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    EXPECT_EQ(Gifconv(still.Args(dir / "null")).status, 0);
    // Renaming a finished file over the output would have turned the device into a regular file.
    EXPECT_EQ(fs::status(dir / "null").type(), fs::file_type::character);
  }

  // A folder is refused; a long name still works (the temporary name is short).
  fs::create_directory(dir / "folder.gif");
  const CommandRun folder = Gifconv(still.Args(dir / "folder.gif"));
  EXPECT_EQ(folder.status, 2);
  EXPECT_NE(folder.output.find("is a folder"), std::string::npos) << folder.output;
  // 254 characters with the extension, just under the usual limit of 255: a temporary name made by
  // lengthening this one would not fit.
  const std::string longName = std::string(250, 'n') + ".gif";
  EXPECT_EQ(Gifconv(still.Args(dir / longName)).status, 0);
  EXPECT_EQ(FileBytes(dir / longName), still.gif);
}

TEST(GifconvOutputs, OutputThatIsAnInputIsRefusedAndTheInputStays) {
  Still still;
  namespace fs = std::filesystem;
  const TempDir& dir = still.dir;
  const std::string before = FileBytes(still.png);
  fs::create_symlink(still.png, dir / "link.gif");
  // The same file by its plain path, by a path with a "." in it and through a link, so comparing
  // the text of the paths would not be enough.
  for (const fs::path& output : {still.png, dir.path() / "." / "a.png", dir / "link.gif"}) {
    SCOPED_TRACE(output.string());
    const CommandRun run = Gifconv(still.Args(output));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("is one of the inputs"), std::string::npos) << run.output;
    EXPECT_EQ(FileBytes(still.png), before);
  }
}

TEST(GifconvOutputs, OnlyRegularFilesAreInputs) {
  TempDir dir;
  // One name of each kind, as videos and images are opened by different code in the library.
  for (const char* name : {"x.mp4", "x.png"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    // Opening a FIFO would wait for a writer: the run must not (timeout
    // ends it with 124 if it does).
    const CommandRun run = Gifconv("-q " + Quote(dir / name) + " -o " + Quote(dir / "out.gif"), "timeout 20 ");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("is not a regular file"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.gif"));
  }
}

TEST(GifconvOutputs, NamesThatAreNotUtf8Convert) {
  Still still;
  ASSERT_FALSE(still.gif.empty());
  // A lone E9 byte is not valid UTF-8, and FF and FE never occur in it, so these names survive
  // only if they are passed on as plain bytes.
  const std::filesystem::path folder = still.dir / "caf\xE9";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(still.png, folder / "\xFF.png");
  const CommandRun run = Gifconv("-q --width 40 " + Quote(folder / "\xFF.png") + " -o " + Quote(folder / "\xFE.gif"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(FileBytes(folder / "\xFE.gif"), still.gif);
  // The image and the GIF: no third entry under a converted or temporary name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);
}

// On a full disk the existing output stays as it was, and the user is told.
TEST(GifconvOutputs, FullDiskKeepsTheOutputAndSaysSo) {
  namespace fs = std::filesystem;
  TempDir clips;
  ASSERT_TRUE(std::filesystem::exists(ExampleDir() / "mandelbrot.mp4"));
  Still still;
  // Needed to size the disk so that the clip itself fits.
  const long clipBytes = static_cast<long>(fs::file_size(ExampleDir() / "mandelbrot.mp4"));
  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "video" : "still");
    TempDir disk;
    // The disk has room for the clip and 16384 bytes more, or 8192 bytes for the still. The first
    // function puts the files in place, the second runs the command and returns what was wrong; an
    // empty text means nothing was.
    const auto verdict = gifapi::test::RunOnFullDisk(
        gifapi::test::FullDiskKind::SmallTmpfs, disk.path(), video ? clipBytes + 16384 : 8192,
        [&] {
          Touch(disk / "out.gif", "precious");
          if (video) fs::copy_file(ExampleDir() / "mandelbrot.mp4", disk / "clip.mp4");
        },
        [&]() -> std::string {
          const CommandRun run =
              Gifconv("-q " + Quote(video ? disk / "clip.mp4" : still.png) + " -o " + Quote(disk / "out.gif"));
          std::string why;
          if (run.status != 1) why += "exit " + std::to_string(run.status) + "; ";
          if (run.output.find("no space left on the device") == std::string::npos) why += run.output + "; ";
          if (FileBytes(disk / "out.gif") != "precious") why += "output changed; ";
          const size_t left = static_cast<size_t>(std::distance(fs::directory_iterator(disk.path()), {}));
          // Only what was put there may remain: out.gif, and the clip in the video case.
          if (left != (video ? 2u : 1u)) why += std::to_string(left) + " entries left; ";
          return why;
        });
    // No verdict means that the disk could not be set up, which says nothing about gifconv.
    if (!verdict) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(*verdict, "");
  }
}

namespace {

unsigned ModeOf(const std::filesystem::path& p) {
  struct stat st;
  // lstat gives a link's own mode and not its target's. 07777 keeps the sticky and set-id bits,
  // and a missing file gives 0.
  return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A's private file, a sticky folder everyone may write and one that B may
// write without the sticky bit; the still readable by everyone.
struct TwoUsers {
  // Declared first, as the paths below are built from its folder.
  Still still;
  std::filesystem::path home = still.dir / "a-home";
  std::filesystem::path secret = home / "secret.txt";
  std::filesystem::path sticky = still.dir / "shared";
  std::filesystem::path open = still.dir / "open";
  TwoUsers() {
    namespace fs = std::filesystem;
    // A must be able to pass through the folder and read the still, though both belong to another
    // user.
    gifapi::test::GiveTo(still.dir.path(), 0, 0755);
    gifapi::test::GiveTo(still.png, 0, 0644);
    fs::create_directory(home);
    Touch(secret, "A's own words");
    gifapi::test::GiveTo(secret, gifapi::test::kUserA, 0600);
    // Only A can enter this folder, so B cannot reach the secret directly; it can change only
    // through a program that runs as A.
    gifapi::test::GiveTo(home, gifapi::test::kUserA, 0700);
    fs::create_directory(sticky);
    gifapi::test::GiveTo(sticky, 0, 01777);
    fs::create_directory(open);
    // Without the sticky bit anyone who may write here can rename or remove the files of others,
    // which the swapping test needs.
    gifapi::test::GiveTo(open, gifapi::test::kUserA, 0777);
  }
  CommandRun AsA(const std::filesystem::path& output) const {
    // The prefix makes the shell start gifconv as A, while the test itself goes on as root.
    return Gifconv(still.Args(output), gifapi::test::AsUserCommand(gifapi::test::kUserA));
  }
};

}  // namespace

TEST(GifconvOutputs, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  GIFAPI_REQUIRE_ROOT();
  TwoUsers users;
  ASSERT_FALSE(users.still.gif.empty());
  // Links of B, of A and of the folder's owner, each to A's private file.
  struct Case {
    gifapi::test::UserId owner;
    bool followed;
  };
  // In a sticky folder a link is followed if it belongs to the user running the command or to the
  // folder's owner, here root, whose id is 0. B is neither.
  for (const Case& c : {Case{gifapi::test::kUserB, false}, Case{gifapi::test::kUserA, true}, Case{0, true}}) {
    SCOPED_TRACE(c.owner);
    // Written anew each time, because a followed link leaves the GIF in this file.
    Touch(users.secret, "A's own words");
    const std::filesystem::path link = users.sticky / "out.gif";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(users.secret, link);
    gifapi::test::GiveTo(link, c.owner, 0);
    const CommandRun run = users.AsA(link);
    // Holds in both outcomes: writing through the link must not open the private file to others.
    EXPECT_EQ(ModeOf(users.secret), 0600u);
    if (c.followed) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_TRUE(FileBytes(users.secret) == users.still.gif);
    } else {
      // The refusal counts as a failed conversion, 1, and not as a wrong command line, 2.
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find("not followed"), std::string::npos) << run.output;
      EXPECT_TRUE(FileBytes(users.secret) == "A's own words");
    }
    // Nothing of the run is left in the folder.
    size_t entries = 0;
    // Adds 1 for each entry other than the link itself.
    for (const auto& entry : std::filesystem::directory_iterator(users.sticky)) entries += entry.path() != link;
    EXPECT_EQ(entries, 0u);
  }
}

TEST(GifconvOutputs, ATemporaryFileSwappedForALinkWritesNothingThrough) {
  GIFAPI_REQUIRE_ROOT();
  GIFAPI_REQUIRE_FFMPEG();
  TwoUsers users;
  // A video, so that the conversion lasts while B swaps every temporary
  // file in the folder it may write for a link to A's private file.
  const std::filesystem::path clip = users.still.dir / "clip.mp4";
  ASSERT_TRUE(gifapi::test::MakeClip(clip, gifapi::test::TestSource(160, 120, "30", 3.0)));
  gifapi::test::GiveTo(clip, 0, 0644);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    (void)gifapi::test::RunAsUser(gifapi::test::kUserB, [&] {
      // At least 20000 * 200 microseconds, 4 seconds, of looking, but bounded, so the thread ends
      // even if no temporary file ever appears.
      for (int rounds = 0; rounds < 20000; ++rounds) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(users.open, ec)) {
          const std::string name = entry.path().filename().string();
          // Takes only a real temporary file: not one already moved aside, nor a link put in its
          // place.
          if (name.rfind(".gifconv-", 0) != 0 || name.find(".moved") != std::string::npos ||
              std::filesystem::is_symlink(entry.path(), ec))
            continue;
          // The file is moved aside and not deleted, and its old name is then free for the link.
          // Both calls take ec, since the command may remove or rename the file at the same
          // moment. One swap is enough, so the function returns after it.
          std::filesystem::rename(entry.path(), entry.path().string() + ".moved", ec);
          std::filesystem::create_symlink(users.secret, entry.path(), ec);
          return std::string();
        }
        ::usleep(200);
      }
      return std::string();
    });
    done = true;
  });
  const CommandRun run = Gifconv("-q --width 160 " + Quote(clip) + " -o " + Quote(users.open / "out.gif"),
                                 gifapi::test::AsUserCommand(gifapi::test::kUserA));
  // The thread uses users and its folders, so it must end before they are destroyed, and before
  // the results are judged.
  swapper.join();
  EXPECT_TRUE(FileBytes(users.secret) == "A's own words");
  EXPECT_EQ(ModeOf(users.secret), 0600u);
  // The command must notice the swap and fail: finishing under the old name would have delivered
  // the link as the output.
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("replaced by someone else"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(users.open / "out.gif"));
}

TEST(GifconvOutputs, AReplacedOutputKeepsItsMode) {
  Still still;
  ASSERT_FALSE(still.gif.empty());
  const std::filesystem::path out = still.dir / "out.gif";
  for (unsigned mode : {0600u, 0640u, 0755u}) {
    SCOPED_TRACE(mode);
    // Writing into an existing file keeps its mode, so the mode is set afresh after this.
    Touch(out, "old");
    ::chmod(out.c_str(), mode);
    ASSERT_EQ(Gifconv(still.Args(out)).status, 0);
    // The output is replaced by a new file, which would not have the old one's mode unless it were
    // carried over.
    EXPECT_EQ(ModeOf(out), mode);
    EXPECT_EQ(FileBytes(out), still.gif);
  }
  // With no old file there is no mode to keep, so the usual rule for new files applies.
  std::filesystem::remove(out);
  // The command inherits this mask, which makes the expected mode independent of the tester's own:
  // 0666 without the bits of 022 is 0644.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(Gifconv(still.Args(out)).status, 0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(out), 0644u);
}
