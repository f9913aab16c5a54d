#pragma once
// Runs a piece of a test where writes run out of room: in a child process
// whose files may not grow past a limit (the size-limited file), or on a
// small tmpfs mounted in a private mount namespace (a real full disk). The
// child's verdict comes back as text.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace gifapi::test {

enum class FullDiskKind {
  FileSizeLimit,  // writes past `bytes` fail (EFBIG)
  SmallTmpfs,     // `folder` is a fresh tmpfs of `bytes` (ENOSPC)
};
const char* NameOf(FullDiskKind kind);

// Runs `body` in a child; its result is "" when all was as expected, else a
// description. Nothing (skip) when the kind cannot be arranged here, such as
// a tmpfs without the right to mount one. `folder` must exist; for the tmpfs
// it is covered by the mount for the child only, so `prepare` runs in the
// child after mounting, before the limit holds.
std::optional<std::string> RunOnFullDisk(FullDiskKind kind, const std::filesystem::path& folder, long bytes,
                                         const std::function<void()>& prepare,
                                         const std::function<std::string()>& body);

}  // namespace gifapi::test
