/*
 * Forks a child that arranges the shortage of room, runs the test piece and sends its verdict
 * through a pipe. The parent reads the pipe to its end, then tells a skip, a crash and a verdict
 * apart by the exit status. On Windows the result is always a skip.
 */
#include "common/small_disk.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#endif

namespace gifapi::test {

const char* NameOf(FullDiskKind kind) {
  return kind == FullDiskKind::FileSizeLimit ? "file size limit" : "small tmpfs";
}

#ifdef _WIN32

std::optional<std::string> RunOnFullDisk(FullDiskKind, const std::filesystem::path&, long, const std::function<void()>&,
                                         const std::function<std::string()>&) {
  return std::nullopt;
}

#else

namespace {

// The exit status by which the child says the kind cannot be arranged; the parent turns it into an
// empty optional.
constexpr int kSkip = 77;

bool WriteText(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // Flushed here so that a write the kernel refuses shows in the result.
  return static_cast<bool>(out.flush());
}

// A mount namespace of the child's own; without root, inside a user
// namespace that maps the caller to root.
bool PrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before the new user namespace exists, since inside it the ids are unmapped until the
    // maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // Without privileges the kernel takes a gid_map only after setgroups is denied. A map line
    // such as 0 1000 1 makes outer id 1000 root inside.
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Nothing mounted here may reach the parent's namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

std::optional<std::string> RunOnFullDisk(FullDiskKind kind, const std::filesystem::path& folder, long bytes,
                                         const std::function<void()>& prepare,
                                         const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  // Empties the stdio buffers, or the child would inherit a copy of their pending output.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    ::close(channel[0]);
    if (kind == FullDiskKind::SmallTmpfs) {
      const std::string options = "size=" + std::to_string(bytes);
      if (!PrivateMounts() || ::mount("none", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) ::_exit(kSkip);
    }
    // After the mount, which would hide files made earlier, and before the size limit, which would
    // bind them too.
    prepare();
    if (kind == FullDiskKind::FileSizeLimit) {
      ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
      const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kSkip);
    }
    const std::string verdict = body();
    (void)!::write(channel[1], verdict.data(), verdict.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string verdict;
  char buffer[256];
  // Reading comes before waiting: a child with a verdict larger than the pipe's buffer would
  // otherwise block forever.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    verdict.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Tested before the general case, which would count this status as a failure.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSkip) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally: " + verdict;
  return verdict;
}

#endif

}  // namespace gifapi::test
