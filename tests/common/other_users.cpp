/*
 * Lets tests act as another user: RunAsUser runs a function in a forked child that has switched
 * ids, AsUserCommand gives a shell prefix for the same purpose, and GiveTo hands files over. On
 * Windows they are stubs that report no support.
 */
#include "common/other_users.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#endif

namespace gifapi::test {

#ifdef _WIN32

bool CanSwitchUsers() { return false; }
std::optional<std::string> RunAsUser(UserId, const std::function<std::string()>&) { return std::nullopt; }
std::string AsUserCommand(UserId) { return {}; }
void GiveTo(const std::filesystem::path&, UserId, unsigned) {}

#else

bool CanSwitchUsers() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

std::optional<std::string> RunAsUser(UserId user, const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(channel[0]);
    std::string verdict = "\x01";  // the switch failed
    // The user id goes last: once root is given up, the process may no longer change its groups.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0)
      verdict = body();
    (void)!::write(channel[1], verdict.data(), verdict.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  // Reading ends when the last write end closes, which is why the parent closes its own first.
  // Reading before waitpid keeps a long verdict from blocking the child on a full pipe.
  std::string verdict;
  char buffer[512];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    verdict.append(buffer, static_cast<size_t>(got));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (verdict == "\x01") return std::nullopt;
  if (!WIFEXITED(status)) return "the child died (signal " + std::to_string(WTERMSIG(status)) + ")";
  return verdict;
}

std::string AsUserCommand(UserId user) {
  const std::string id = std::to_string(user);
  return "setpriv --reuid=" + id + " --regid=" + id + " --clear-groups ";
}

void GiveTo(const std::filesystem::path& path, UserId user, unsigned mode) {
  (void)!::lchown(path.c_str(), user, user);
  // lchown changes a link itself but chmod follows it, so links keep their target's mode
  // untouched.
  if (!std::filesystem::is_symlink(path)) (void)!::chmod(path.c_str(), mode);
}

#endif

}  // namespace gifapi::test
