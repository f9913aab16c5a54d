#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace gifconv {
namespace fs = std::filesystem;

bool PendingOutput::Create(std::string& error) {
  const fs::path folder = final_.has_parent_path() ? final_.parent_path() : fs::path(".");
  std::string name = ".";
  name += final_.filename().string();
  name += ".partial-XXXXXX";
  const std::string pattern = (folder / name).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    error = "cannot write in folder '" + folder.string() + "': " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  temporary_ = buffer.data();
  return true;
}

bool PendingOutput::Commit(std::string& error) {
  // mkstemp made the file private; give it the mode a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary_.c_str(), 0666 & ~mask);
  std::error_code ec;
  fs::rename(temporary_, final_, ec);
  if (ec) {
    error = "cannot write '" + final_.string() + "': " + ec.message();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace gifconv
