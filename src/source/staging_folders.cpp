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

bool LeaveStagingFolder(const std::u16string& folder, bool created) {
  const std::lock_guard<std::mutex> guard(Lock());
  auto found = Folders().find(folder);
  if (found == Folders().end()) return created;
  Use& use = found->second;
  use.created = use.created || created;
  if (--use.users > 0) return false;
  const bool remove = use.created;
  Folders().erase(found);
  return remove;
}

}  // namespace gifapi
