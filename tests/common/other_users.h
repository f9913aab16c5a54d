#pragma once
// Two users of one machine, for the tests of what one may do to the other's
// conversion: plain numeric ids (no account needed), switched to in a child
// process. Only root can switch; elsewhere the tests skip.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gifapi::test {

// A user id (uid_t on POSIX).
using UserId = unsigned;

inline constexpr UserId kUserA = 23451;  // the one who converts
inline constexpr UserId kUserB = 23452;  // another user of the machine

// True when this process may run pieces as other users.
bool CanSwitchUsers();
// Runs `body` in a child as `user` (its group the same number, no other
// groups); its verdict comes back ("" when all was as expected), or nothing
// when the switch failed.
std::optional<std::string> RunAsUser(UserId user, const std::function<std::string()>& body);
// A shell prefix that runs a command as `user`.
std::string AsUserCommand(UserId user);
// Makes `path` belong to `user` with `mode`.
void GiveTo(const std::filesystem::path& path, UserId user, unsigned mode);

}  // namespace gifapi::test

#define GIFAPI_REQUIRE_ROOT()                                                            \
  do {                                                                                   \
    if (!::gifapi::test::CanSwitchUsers()) GTEST_SKIP() << "switching users needs root"; \
  } while (0)
