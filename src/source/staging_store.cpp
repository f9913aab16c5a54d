#include "source/staging_store.h"

#include <cerrno>

#include "platform/file_system.h"
#include "platform/png_writer.h"
#include "source/staging_folders.h"

namespace gifapi {

namespace {

// In the shared folder, named so that no staged file can take the name.
constexpr char16_t kHandedOnMarker[] = u".handed-on";

}  // namespace

StagingStore::~StagingStore() {
  if (joined_) (void)LeaveStagingFolder(tempFolder_, false);
}

bool StagingStore::PrepareStaging(const std::u16string& videoPath) {
  tempFolder_ = platform::FolderOf(videoPath) + u"tempgif" + platform::PathSeparator();
  createdFolder_ = false;
  const platform::FileAttributes attributes = platform::PathAttributes(tempFolder_);
  if (!attributes.exists || !attributes.isDirectory) {
    // Only a folder this store really made is its to remove: when another
    // conversion made it in the meantime, that one owns it.
    createdFolder_ = platform::MakeFolder(tempFolder_);
  }
  if (!platform::PathAttributes(tempFolder_).isDirectory) return UsePrivateFolder();
  JoinStagingFolder(tempFolder_);
  joined_ = true;
  if (createdFolder_) MarkStagingFolderCreated(tempFolder_);
  return true;
}

bool StagingStore::UsePrivateFolder() {
  if (joined_) {
    if (LeaveStagingFolder(tempFolder_, createdFolder_) == StagingFolderLeft::kLastMadeHere) {
      platform::RemoveEmptyFolder(tempFolder_);
    }
    joined_ = false;
  }
  createdFolder_ = false;
  const std::optional<std::u16string> folder = platform::CreatePrivateFolder(u"tempgif-");
  if (!folder) {
    tempFolder_.clear();
    return false;
  }
  tempFolder_ = *folder;
  createdFolder_ = true;
  private_ = true;
  return true;
}

std::optional<std::u16string> StagingStore::NewStagingFile() {
  for (int attempt = 0; attempt < 4 && !tempFolder_.empty(); ++attempt) {
    if (auto name = platform::CreateUniqueFile(tempFolder_, u"tmp_")) return name;
    if (!platform::PathAttributes(tempFolder_).isDirectory) {
      // Gone, removed by a conversion that finished meanwhile (in another
      // process) or by someone else: made again, this store then owns it.
      if (platform::MakeFolder(tempFolder_)) {
        createdFolder_ = true;
        if (joined_) MarkStagingFolderCreated(tempFolder_);
      }
    } else if (tempFiles_.empty() && !private_) {
      // There but not writable (a read-only folder): nothing is staged in it
      // yet, so the whole conversion can stage privately instead.
      if (!UsePrivateFolder()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool StagingStore::SavePng(const std::u16string& path, const uint32_t* pixels, int32_t stride, int32_t width,
                           int32_t height) {
  ListStagedFile(path);
  return WriteStagedPixels(path, pixels, stride, width, height);
}

bool StagingStore::WriteStagedPixels(const std::u16string& path, const uint32_t* pixels, int32_t stride, int32_t width,
                                     int32_t height) {
  errno = 0;  // so that a failure without a reason of its own gets EIO, not a stale one
  if (platform::WritePngRgb(path, pixels, stride, width, height)) return true;
  if (writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
  return false;
}

void StagingStore::ListStagedFile(const std::u16string& path) {
  tempFiles_.push_back(path);
  deleted_.push_back(false);
}

bool StagingStore::WriteStagedPng(const std::u16string& path, const std::vector<uint8_t>& png) {
  errno = 0;
  if (!png.empty() && platform::WriteFileBytes(path, png)) return true;
  if (writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
  return false;
}

void StagingStore::DeleteStagedFile(size_t index) {
  if (index >= tempFiles_.size() || deleted_[index]) return;
  platform::RemoveFile(tempFiles_[index]);
  deleted_[index] = true;
}

void StagingStore::CleanupStaging() {
  if (tempFolder_.empty()) return;
  const bool isFolder = platform::PathAttributes(tempFolder_).isDirectory;
  if (isFolder) {
    deleted_.resize(tempFiles_.size(), false);
    for (size_t i = 0; i < tempFiles_.size(); ++i) {
      if (deleted_[i]) continue;
      const platform::FileAttributes attributes = platform::PathAttributes(tempFiles_[i]);
      if (attributes.exists && !attributes.isDirectory) platform::RemoveFile(tempFiles_[i]);
      deleted_[i] = true;
    }
  }
  StagingFolderLeft left = createdFolder_ ? StagingFolderLeft::kLastMadeHere : StagingFolderLeft::kLastMadeElsewhere;
  if (joined_) {
    // Shared with this process's other conversions: the last one removes it.
    left = LeaveStagingFolder(tempFolder_, createdFolder_);
    joined_ = false;
  }
  if (isFolder && left == StagingFolderLeft::kLastMadeHere) {
    // Only an empty folder goes. One that still holds files of a conversion
    // in another process is handed on to it (a private folder has no others).
    if (!platform::RemoveEmptyFolder(tempFolder_) && !private_) HandOnFolder();
  } else if (isFolder && left == StagingFolderLeft::kLastMadeElsewhere) {
    TakeHandedOnFolder();
  }
  createdFolder_ = false;
}

// The marker says that a conversion made the folder and left while another
// process's conversion still staged in it: whoever leaves it last removes it.
// A folder without one (made by the user, or still in its maker's use) stays.
void StagingStore::HandOnFolder() { (void)platform::CreateNewFile(tempFolder_ + kHandedOnMarker); }

void StagingStore::TakeHandedOnFolder() {
  const std::u16string marker = tempFolder_ + kHandedOnMarker;
  const platform::FileAttributes attributes = platform::PathAttributes(marker);
  if (!attributes.exists || attributes.isDirectory) return;
  platform::RemoveFile(marker);
  // Someone else's files are still there: handed on again.
  if (!platform::RemoveEmptyFolder(tempFolder_)) HandOnFolder();
}

}  // namespace gifapi
