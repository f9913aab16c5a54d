// gifconv as a user drives it: arguments, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "common/test_paths.h"
#include "input_kinds.h"
#include "input_list.h"
#include "options.h"

namespace {

using gifapi::test::TempDir;

struct CommandRun {
  int status;
  std::string output;  // stdout and stderr together
};

// `environment`: assignments for the shell to put before the command.
CommandRun Gifconv(const std::string& args, const std::string& environment = "") {
  const std::string command = environment + " " + std::string(GIFCONV_PATH) + " " + args + " 2>&1";
  CommandRun run{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}


std::string Quote(const std::filesystem::path& p) {
  std::string quoted(1, '\'');
  quoted += p.string();
  quoted += '\'';
  return quoted;
}

void Touch(const std::filesystem::path& p, const std::string& content = "not an image") {
  std::ofstream(p, std::ios::binary) << content;
}

TEST(Gifconv, HelpDocumentsEveryOption) {
  const CommandRun run = Gifconv("--help");
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--fps", "--width", "--keep-size", "--keep-frames", "--blend", "--filter", "--float",
                             "--loop", "--threads", "--help", "--version", "-q", "--trace", "-o", "lanczos3",
                             "0 repeats forever"})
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
      {Quote(dir / "missing.png") + " -o x.gif", "does not exist"},
      {Quote(dir / "notes.txt") + " -o x.gif", "not a recognised type"},
      {Quote(dir / "clip.mov") + " " + Quote(dir / "second.MP4") + " -o x.gif", "only one video can be converted"},
      {Quote(dir / "clip.mov") + " " + a + " -o x.gif", "a video cannot be mixed with images"},
      {Quote(dir / "IMG_1.JPG") + " " + Quote(dir / "clip.mov") + " -o x.gif", "a video cannot be mixed with images"},
      {Quote(dir / "empty") + " -o x.gif", "holds no images"},
      {a + " -o " + Quote(dir / "nofolder" / "x.gif"), "output folder"},
      {a + " -o " + Quote(dir.path()), "is a folder"},
  };
  for (const auto& c : cases) {
    const CommandRun run = Gifconv(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
  }
}

TEST(Gifconv, FailedConversionExitsWithOneAndLeavesNothing) {
  TempDir dir;
  Touch(dir / "broken.png");
  std::filesystem::create_directory(dir / "out");
  const CommandRun run = Gifconv("-q " + Quote(dir / "broken.png") + " -o " + Quote(dir / "out" / "x.gif"));
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("conversion failed"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST(Gifconv, FailedConversionKeepsAnExistingOutput) {
  TempDir dir;
  Touch(dir / "broken.png");
  Touch(dir / "x.gif", "precious");
  const CommandRun run = Gifconv("-q " + Quote(dir / "broken.png") + " -o " + Quote(dir / "x.gif"));
  EXPECT_EQ(run.status, 1) << run.output;
  std::ifstream in(dir / "x.gif");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious");
}

TEST(NaturalOrder, NumbersCompareByValue) {
  const struct {
    const char *a, *b;
    bool less;
  } cases[] = {
      {"frame2.png", "frame10.png", true}, {"frame10.png", "frame2.png", false}, {"a.png", "b.png", true},
      {"f01.png", "f1.png", false},        {"f1.png", "f01.png", true},          {"f9", "f9a", true},
      {"x", "x", false},                   {"img007.png", "img10.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(gifconv::NaturalLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(InputList, FolderExpandsToItsImagesInNaturalOrder) {
  TempDir dir;
  for (const char* name : {"frame10.png", "frame2.png", "frame1.png", "notes.txt", "shot3.PNG", "IMG_4.jpeg",
                           "scan5.TIF", "clip.mp4"})
    Touch(dir / name);
  std::filesystem::create_directory(dir / "sub.png");
  const auto list = gifconv::ExpandInputs({(dir.path()).string()});
  ASSERT_TRUE(list.error.empty()) << list.error;
  std::vector<std::string> names;
  for (const auto& f : list.files) names.push_back(f.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG_4.jpeg", "frame1.png", "frame2.png", "frame10.png", "scan5.TIF",
                                             "shot3.PNG"}));
}

TEST(InputKinds, CameraNamesInAnyCase) {
  const struct {
    const char* name;
    const char* library;
  } kCases[] = {
      {"IMG_0001.JPG", ".jpg"}, {"a.jpeg", ".jpg"}, {"b.Jpeg", ".jpg"}, {"scan.tif", ".tiff"}, {"scan.TIFF", ".tiff"},
      {"x.PNG", ".png"},        {"x.Bmp", ".bmp"},  {"VID.MP4", ".mp4"}, {"clip.mov", ".mp4"}, {"clip.M4V", ".mp4"},
      {"c.mkv", ".mp4"},        {"c.webm", ".mp4"}, {"c.AVI", ".mp4"},   {"c.WMV", ".wmv"},    {"notes.txt", ""},
      {"noext", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(gifconv::LibraryExtensionFor(c.name), c.library) << c.name;
}

TEST(FilterMode, NamesGiveTheFixedPointModeUnlessFloat) {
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

TEST(Gifconv, ConvertsAFolderOfImages) {
  TempDir dir;
  const CommandRun run = Gifconv("-q --width 160 " + Quote(ExampleDir() / "frames") + " -o " + Quote(dir / "x.gif"));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.output.empty()) << run.output;  // -q, and no trace lines
  std::ifstream in(dir / "x.gif", std::ios::binary);
  char magic[6] = {};
  in.read(magic, 6);
  EXPECT_EQ(std::string(magic, 6), "GIF89a");
  // Only the GIF: the temporary file it was written to is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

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
    EXPECT_GT(bytes.size(), 6u) << args;
    EXPECT_TRUE(bytes == FileBytes(dir / "plain.gif")) << args;
  }
}

TEST(Gifconv, CtrlCStopsAVideoAndLeavesNothing) {
  TempDir dir;
  std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "clip.mp4");
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    const std::string in = (dir / "clip.mp4").string(), out = (dir / "clip.gif").string();
    execl(GIFCONV_PATH, GIFCONV_PATH, "--keep-frames", in.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  // Interrupt once the conversion reports progress.
  std::string seen;
  char buffer[256];
  ssize_t n;
  while (seen.find("Reading video") == std::string::npos && (n = read(err[0], buffer, sizeof buffer)) > 0)
    seen.append(buffer, static_cast<size_t>(n));
  kill(child, SIGINT);
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << seen;
  EXPECT_EQ(WEXITSTATUS(status), 130) << seen;
  EXPECT_NE(seen.find("stopped"), std::string::npos) << seen;
  // No GIF, no partial file, no staging folder: only the video.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"clip.mp4"});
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
  for (int i = 0; i < 3; ++i)
    std::filesystem::copy_file(ExampleDir() / "frames" / ("frame" + std::to_string(i + 1) + ".jpg"), dir / "DCIM" / names[i]);
  std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "VID_0001.MOV");
  const struct {
    std::string input;
  } kCases[] = {{Quote(dir / "DCIM")}, {Quote(dir / "DCIM" / "IMG_0002.jpeg")}, {Quote(dir / "VID_0001.MOV")}};
  for (const auto& c : kCases) {
    const CommandRun run = GifconvWithTemp(temp, "-q --width 160 " + c.input + " -o " + Quote(dir / "x.gif"));
    EXPECT_EQ(run.status, 0) << c.input << "\n" << run.output;
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_TRUE(IsEmptyFolder(temp.path())) << c.input;
    EXPECT_FALSE(std::filesystem::exists(dir / "tempgif"));
    EXPECT_TRUE(std::filesystem::remove(dir / "x.gif")) << c.input;
  }
}

TEST(Gifconv, SkippedImagesAreNamed) {
  TempDir dir;
  std::filesystem::copy_file(ExampleDir() / "frames" / "frame1.jpg", dir / "a1.jpg");
  Touch(dir / "a2.jpg");
  std::filesystem::copy_file(ExampleDir() / "frames" / "frame2.jpg", dir / "a3.jpg");
  const CommandRun run = Gifconv("-q --width 160 " + Quote(dir.path()) + " -o " + Quote(dir / "x.gif"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("warning: 1 of 3 images could not be read"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("a2.jpg"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("a1.jpg"), std::string::npos) << run.output;
}

// Refused before anything is made, with what is wrong; the failures after a
// run say what failed.
TEST(Gifconv, SizesAndFailuresAreExplained) {
  TempDir dir;
  std::filesystem::copy_file(ExampleDir() / "frames" / "frame1.jpg", dir / "photo.jpg");  // 320 x 180
  std::filesystem::copy_file(ExampleDir() / "mandelbrot.mp4", dir / "clip.mp4");          // 480 x 270
  Touch(dir / "broken.mp4");
  Touch(dir / "broken.png");
  const struct {
    std::string args;
    int status;
    std::string message;
  } kCases[] = {
      {"--filter area --width 400 " + Quote(dir / "photo.jpg"), 2,
       "--filter area only shrinks, but '" + (dir / "photo.jpg").string() + "' (320x180) would be enlarged to 400x225"},
      {"--filter 13 --width 481 " + Quote(dir / "clip.mp4"), 2, "(480x270) would be enlarged to 481x270"},
      {"--width 1 " + Quote(dir / "photo.jpg"), 2, "--width 1 is too small for"},
      {Quote(dir / "broken.mp4"), 1, "the video '" + (dir / "broken.mp4").string() + "' could not be read"},
      {Quote(dir / "broken.png"), 1, "the image '" + (dir / "broken.png").string() + "' could not be read"},
  };
  for (const auto& c : kCases) {
    const CommandRun run = Gifconv("-q " + c.args + " -o " + Quote(dir / "x.gif"));
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.args << "\n" << run.output;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.gif"));
  }
  // Shrinking with the area filter is what it is for.
  EXPECT_EQ(Gifconv("-q --filter area --width 100 " + Quote(dir / "photo.jpg") + " -o " + Quote(dir / "x.gif")).status, 0);
}

}  // namespace
