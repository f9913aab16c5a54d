#pragma once
// The staging folders in use by this process's conversions. Videos of one
// folder share its staging folder; the last conversion to leave it removes
// it when any of them made it, so that no empty folder outlives them and
// none is pulled away from under another.

#include <string>

namespace gifapi {

void JoinStagingFolder(const std::u16string& folder);
// The folder was made (or made again) by one of its users.
void MarkStagingFolderCreated(const std::u16string& folder);
enum class StagingFolderLeft {
  kOthersRemain,      // another of this process's conversions still uses it
  kLastMadeHere,      // the caller was the last, and one of them made it: it goes
  kLastMadeElsewhere  // the caller was the last; it was there before them
};
// `created` says whether the caller made it.
[[nodiscard]] StagingFolderLeft LeaveStagingFolder(const std::u16string& folder, bool created);

}  // namespace gifapi
