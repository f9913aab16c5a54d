/*
 * Counts each folder's users in one process-wide map under one mutex: joining adds a user, leaving
 * drops one, and the entry goes with the last.
 */
#include "source/staging_folders.h"

#include <map>
#include <mutex>

namespace gifapi {
namespace {

struct Use {
  int users = 0;
  bool created = false;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::map<std::u16string, Use>& Folders() {
  static std::map<std::u16string, Use> folders;
  return folders;
}

}  // namespace

void JoinStagingFolder(const std::u16string& folder) {
  const std::lock_guard<std::mutex> guard(Lock());
  ++Folders()[folder].users;
}

void MarkStagingFolderCreated(const std::u16string& folder) {
  const std::lock_guard<std::mutex> guard(Lock());
  Folders()[folder].created = true;
}

StagingFolderLeft LeaveStagingFolder(const std::u16string& folder, bool created) {
  const std::lock_guard<std::mutex> guard(Lock());
  auto found = Folders().find(folder);
  // Without an entry the caller's flag alone decides.
  bool made = created;
  if (found != Folders().end()) {
    Use& use = found->second;
    if (--use.users > 0) {
      // Of two users, the first to leave brings the count to 1 and leaves its flag here for the
      // last one's answer.
      use.created = use.created || created;
      return StagingFolderLeft::kOthersRemain;
    }
    made = made || use.created;
    Folders().erase(found);
  }
  return made ? StagingFolderLeft::kLastMadeHere : StagingFolderLeft::kLastMadeElsewhere;
}

}  // namespace gifapi
