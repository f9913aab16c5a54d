/*
 * Builds ffmpeg command lines as text and runs them through the shell. Whether ffmpeg runs, its
 * encoder list and the chosen MP4 encoder are each found once and kept for the life of the
 * process.
 */
#include "common/video_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#endif

namespace gifapi::test {
namespace {

// Quotes without escaping, which is why MakeClip restricts its arguments.
void AppendQuoted(std::string& command, const std::string& arg) { command.append(" \"").append(arg).append("\""); }

// Output of a command, or nothing when it could not run.
std::string Capture(const std::string& command) {
  std::string out;
  // The deleter is pclose, so the command is waited for on return.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) out.append(chunk, n);
  return out;
}

const std::string& EncoderList() {
  static const std::string list = Capture("ffmpeg -hide_banner -nostdin -encoders 2>/dev/null");
  return list;
}

}  // namespace

bool FfmpegAvailable() {
  static const bool available = std::system("ffmpeg -hide_banner -nostdin -version >/dev/null 2>&1") == 0;
  return available;
}

bool FfmpegHasEncoder(const std::string& name) {
  if (!FfmpegAvailable()) return false;
  std::istringstream lines(EncoderList());
  std::string line;
  while (std::getline(lines, line)) {
    // A listing line starts with flags, then the name, as in V..... libx264; the name must match
    // whole.
    std::istringstream words(line);
    std::string flags, encoder;
    if (words >> flags >> encoder && encoder == name) return true;
  }
  return false;
}

std::string Mp4VideoEncoder() {
  static const std::string encoder = FfmpegHasEncoder("libx264") ? "libx264" : "mpeg4";
  return encoder;
}

bool MakeClip(const std::filesystem::path& path, const std::vector<std::string>& args) {
  std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y";
  for (const auto& a : args) AppendQuoted(command, a);
  AppendQuoted(command, path.string());
  command.append(" >/dev/null 2>&1");
  std::error_code ec;
  // Both are needed: a zero exit status and a file at the path.
  return std::system(command.c_str()) == 0 && std::filesystem::is_regular_file(path, ec);
}

std::vector<std::string> TestSource(int width, int height, const std::string& rate, double seconds) {
  std::ostringstream spec;
  // TestSource(64, 48, "30", 3.0) gives testsrc2=size=64x48:rate=30:duration=3. The rate is text,
  // so a fraction passes through unchanged.
  spec << "testsrc2=size=" << width << "x" << height << ":rate=" << rate << ":duration=" << seconds;
  return {"-f", "lavfi", "-i", spec.str()};
}

}  // namespace gifapi::test
