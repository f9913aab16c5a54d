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

// A new empty file of this process's own from a mkstemp pattern, kept open.
bool MakeTemporary(const fs::path& pattern, fs::path& made, int& fd, int& error) {
  std::string text = pattern.string();
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return false;
  }
  made = buffer.data();
  return true;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The kernel's protected-links rule: in a sticky folder others may write, a
// link is followed only when it is the user's own or the folder owner's.
bool MayFollow(const fs::path& link) {
  struct stat linkStat, folderStat;
  const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
  if (::lstat(link.c_str(), &linkStat) != 0 || ::stat(folder.c_str(), &folderStat) != 0) return true;
  const bool shared = (folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH);
  return !shared || linkStat.st_uid == ::geteuid() || linkStat.st_uid == folderStat.st_uid;
}

fs::path TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
}

// Copies the whole file from its start to `out`; 0 or the failing errno.
int CopyTo(int in, int out) {
  if (::lseek(in, 0, SEEK_SET) != 0) return errno;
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
  return error;
}

// The file a path names once its symbolic links are followed, also when the
// last one points at a file not made yet; false at a link not to be followed.
bool ThroughLinks(fs::path path, fs::path& real, fs::path& refused) {
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    if (!MayFollow(path)) {
      refused = path;
      return false;
    }
    const fs::path link = fs::read_symlink(path, ec);
    if (ec) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path canonical = fs::weakly_canonical(folder, ec);
  real = ec ? path : canonical / path.filename();
  return true;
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
    fs::path refused;
    if (copy_) {
      target_ = requested_;
    } else if (!ThroughLinks(requested_, target_, refused)) {
      error = "output '" + requested_.string() + "': the link '" + refused.string() +
              "' is another user's in a shared folder; it is not followed";
      return false;
    }
  }
  if (copy_) {
    if (MakeTemporary(TemporaryFolder() / "gifconv-XXXXXX", temporary_, descriptor_, why)) return true;
    error = "cannot make a temporary file in '" + TemporaryFolder().string() + "': " + WriteFailureText(why);
    return false;
  }
  // Beside the real target, so that the rename stays on its file system; a
  // short name of its own, so that a long output name still leaves room.
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  if (MakeTemporary(folder / ".gifconv-XXXXXX", temporary_, descriptor_, why)) return true;
  error = "cannot write in folder '" + folder.string() + "': " + WriteFailureText(why);
  return false;
}

fs::path PendingOutput::writePath() const {
  if (descriptor_ < 0) return temporary_;
  const fs::path own = "/proc/self/fd/" + std::to_string(descriptor_);
  struct stat viaProc, viaDescriptor;
  // Without /proc the name is all there is.
  if (::stat(own.c_str(), &viaProc) != 0 || ::fstat(descriptor_, &viaDescriptor) != 0 ||
      !SameInode(viaProc, viaDescriptor))
    return temporary_;
  return own;
}

PendingOutput::~PendingOutput() {
  if (!committed_ && !temporary_.empty()) {
    // Only the file made here: a name someone else took over is theirs.
    struct stat named, made;
    if (descriptor_ < 0 ||
        (::lstat(temporary_.c_str(), &named) == 0 && ::fstat(descriptor_, &made) == 0 && SameInode(named, made)))
      ::unlink(temporary_.c_str());
  }
  if (descriptor_ >= 0) ::close(descriptor_);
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
    const int why = CopyTo(descriptor_, out);
    const bool closed = target_.empty() || ::close(out) == 0;
    if (why != 0 || !closed) {
      error = "cannot write '" + (target_.empty() ? std::string("standard output") : requested_.string()) +
              "': " + WriteFailureText(why != 0 ? why : errno);
      return false;
    }
    return true;  // the temporary file goes with this object
  }
  // mkstemp made the file private; it gets the mode of the file it
  // replaces, or the one a new file would get.
  struct stat existing, named, made;
  mode_t mode = 0;
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(descriptor_, mode) != 0 || ::fstat(descriptor_, &made) != 0) {
    error = "cannot write '" + requested_.string() + "': " + WriteFailureText(errno);
    return false;
  }
  // The name must still be the file written, or someone else's file would
  // take the output's place.
  if (::lstat(temporary_.c_str(), &named) != 0 || !SameInode(named, made)) {
    error = "cannot write '" + requested_.string() + "': the temporary file '" + temporary_.string() +
            "' was replaced by someone else";
    return false;
  }
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = "cannot write '" + requested_.string() + "': " + WriteFailureText(errno);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace gifconv
