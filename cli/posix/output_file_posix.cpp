#include "console.h"
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gifconv {
namespace fs = std::filesystem;

namespace {

// A new empty file of this process's own from a mkstemp pattern.
bool MakeTemporary(const fs::path& pattern, fs::path& made, int& error) {
  std::string text = pattern.string();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    error = errno;
    return false;
  }
  ::close(fd);
  made = buffer.data();
  return true;
}

fs::path TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// Copies the whole file to `out`; 0 or the failing write's errno.
int CopyTo(const fs::path& from, int out) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  std::vector<char> buffer(1 << 16);
  int error = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t wrote = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0)
        error = errno;
      else
        done += wrote;
    }
    if (error != 0) break;
  }
  ::close(in);
  return error;
}

// The file a path names once its symbolic links are followed, also when the
// last one points at a file not made yet.
fs::path ThroughLinks(fs::path path) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? path : real / path.filename();
}

}  // namespace

bool PendingOutput::Create(std::string& error, bool& usage) {
  usage = false;
  int why = 0;
  struct stat st;
  if (requested_ == "-") {
    copy_ = true;  // standard output: no target to replace
  } else {
    if (::stat(requested_.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        usage = true;
        error = "output '" + requested_.string() + "' is a folder";
        return false;
      }
      if (S_ISSOCK(st.st_mode)) {
        usage = true;
        error = "output '" + requested_.string() + "' is a socket";
        return false;
      }
      copy_ = !S_ISREG(st.st_mode);  // a FIFO or a device: written to, never replaced
    }
    target_ = copy_ ? requested_ : ThroughLinks(requested_);
  }
  if (copy_) {
    if (MakeTemporary(TemporaryFolder() / "gifconv-XXXXXX", temporary_, why)) return true;
    error = "cannot make a temporary file in '" + TemporaryFolder().string() + "': " + WriteFailureText(why);
    return false;
  }
  // Beside the real target, so that the rename stays on its file system; a
  // short name of its own, so that a long output name still leaves room.
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  if (MakeTemporary(folder / ".gifconv-XXXXXX", temporary_, why)) return true;
  error = "cannot write in folder '" + folder.string() + "': " + WriteFailureText(why);
  return false;
}

bool PendingOutput::Commit(std::string& error) {
  if (copy_) {
    int out = STDOUT_FILENO;
    if (!target_.empty()) {
      // A FIFO waits here for its reader.
      do out = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      while (out < 0 && errno == EINTR && !Interrupted());
      if (out < 0) {
        error = "cannot write '" + requested_.string() + "': " + WriteFailureText(errno);
        return false;
      }
    }
    const int why = CopyTo(temporary_, out);
    const bool closed = target_.empty() || ::close(out) == 0;
    if (why != 0 || !closed) {
      error = "cannot write '" + (target_.empty() ? std::string("standard output") : requested_.string()) +
              "': " + WriteFailureText(why != 0 ? why : errno);
      return false;
    }
    return true;  // the temporary file goes with this object
  }
  // mkstemp made the file private; give it the mode a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temporary_.c_str(), 0666 & ~mask);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = "cannot write '" + requested_.string() + "': " + WriteFailureText(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace gifconv
