#include "source/staging_store.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/file_system.h"
#include "platform/image_decoder.h"
#include "platform/png_writer.h"
#include "platform/system_error.h"
#include "platform/utf.h"
#include "source/staging_folders.h"

namespace gifapi {

namespace {

// In the shared folder, named so that no staged file can take the name.
constexpr char16_t kHandedOnMarker[] = u".handed-on";
// A run's lock file: the run made the folder, or found it. The name ends with
// six characters of its own, which the run's staged files carry too.
constexpr std::u16string_view kRunMadeFolder = u".run-made_";
constexpr std::u16string_view kRunFoundFolder = u".run_";
constexpr size_t kRunIdLength = 6;

bool StartsWith(const std::u16string& text, std::u16string_view start) {
  return text.size() >= start.size() && std::u16string_view(text).substr(0, start.size()) == start;
}

}  // namespace

StagingStore::~StagingStore() {
  CloseUnwritten();
  ReleaseRunLock();
  if (joined_) (void)LeaveStagingFolder(tempFolder_, false);
}

void StagingStore::CloseUnwritten() {
  for (const Unwritten& file : unwritten_) platform::CloseDescriptor(file.fd);
  unwritten_.clear();
}

Status StagingStore::Failed(const Status& failure) {
  const int systemError = failure.systemError() != 0 ? failure.systemError() : EIO;
  const ErrorCode code = failure.code() == ErrorCode::kOutOfMemory ? failure.code() : ErrorCode::kNoRoomToStage;
  const Status staged(code, failure.message(), systemError);
  if (failure_.ok()) failure_ = staged;
  return staged;
}

Status StagingStore::PrepareStaging(const std::u16string& videoPath) {
  tempFolder_ = platform::FolderOf(videoPath) + u"tempgif" + platform::PathSeparator();
  createdFolder_ = false;
  const platform::FileAttributes attributes = platform::PathAttributes(tempFolder_);
  if (!attributes.exists || !attributes.isDirectory) {
    // Only a folder this store really made is its to remove: when another
    // conversion made it in the meantime, that one owns it.
    createdFolder_ = platform::MakePrivateFolder(tempFolder_).ok();
  }
  // Anyone else who may write in it could read, replace or redirect the
  // frames.
  if (!platform::IsPrivateFolder(tempFolder_)) {
    const std::u16string beside = tempFolder_;
    if (const Status made = UsePrivateFolder(); !made.ok()) {
      return Failed(Status(made.code(),
                           platform::Utf16ToUtf8(beside) +
                               ": no staging folder can be made there, nor under the temporary folder (" +
                               made.message() + ")",
                           made.systemError()));
    }
    return Status::Ok();
  }
  JoinStagingFolder(tempFolder_);
  joined_ = true;
  if (createdFolder_) MarkStagingFolderCreated(tempFolder_);
  RemoveAbandonedRuns();
  TakeRunLock();
  return Status::Ok();
}

void StagingStore::TakeRunLock() {
  ReleaseRunLock();
  const std::u16string prefix(createdFolder_ ? kRunMadeFolder : kRunFoundFolder);
  // Without one the run stages as ever; only a kill would leave its files.
  if (!platform::CreateLockedFile(tempFolder_, prefix, runLockPath_, runLock_).ok()) return;
  stagedPrefix_ = u"tmp_" + runLockPath_.substr(runLockPath_.size() - kRunIdLength) + u"_";
}

void StagingStore::ReleaseRunLock() {
  stagedPrefix_ = u"tmp_";
  if (runLock_ < 0) return;
  // Closed first: Windows removes no file that is open. A run that finds it
  // unlocked meanwhile only removes what this one is removing anyway.
  platform::CloseDescriptor(runLock_);
  (void)platform::RemoveFile(runLockPath_);
  runLock_ = -1;
  runLockPath_.clear();
}

void StagingStore::RemoveAbandonedRuns() {
  const std::vector<std::u16string> names = platform::FolderEntries(tempFolder_);
  for (const std::u16string& lock : names) {
    const bool made = StartsWith(lock, kRunMadeFolder);
    if (!made && !StartsWith(lock, kRunFoundFolder)) continue;
    if (lock.size() < kRunIdLength || !platform::IsAbandonedLock(tempFolder_ + lock)) continue;
    const std::u16string staged = u"tmp_" + lock.substr(lock.size() - kRunIdLength) + u"_";
    for (const std::u16string& name : names)
      if (StartsWith(name, staged)) (void)platform::RemoveFile(tempFolder_ + name);
    (void)platform::RemoveFile(tempFolder_ + lock);
    // It would have removed the folder when it left: now this run does.
    if (made && !createdFolder_) {
      createdFolder_ = true;
      MarkStagingFolderCreated(tempFolder_);
    }
  }
}

Status StagingStore::UsePrivateFolder() {
  ReleaseRunLock();
  if (joined_) {
    if (LeaveStagingFolder(tempFolder_, createdFolder_) == StagingFolderLeft::kLastMadeHere) {
      (void)platform::RemoveEmptyFolder(tempFolder_);
    }
    joined_ = false;
  }
  createdFolder_ = false;
  std::u16string folder;
  if (const Status made = platform::CreatePrivateFolder(u"tempgif-", folder); !made.ok()) {
    tempFolder_.clear();
    return made;
  }
  tempFolder_ = folder;
  createdFolder_ = true;
  private_ = true;
  return Status::Ok();
}

Status StagingStore::NewStagingFile(std::u16string& path) {
  path.clear();
  Status last(ErrorCode::kNoRoomToStage, "no staging folder");
  for (int attempt = 0; attempt < 4 && !tempFolder_.empty(); ++attempt) {
    const bool isFolder = platform::PathAttributes(tempFolder_).isDirectory;
    if (isFolder && !private_ && !platform::IsPrivateFolder(tempFolder_)) {
      // Put in its place by someone else since it was prepared.
      last = platform::FileStatus(ErrorCode::kNoRoomToStage, tempFolder_, "the staging folder was replaced");
      if (!tempFiles_.empty()) break;
      if (const Status moved = UsePrivateFolder(); !moved.ok()) return Failed(moved);
      continue;
    }
    int fd = -1;
    platform::FileIdentity identity;
    last = platform::CreateStagingFile(tempFolder_, stagedPrefix_, path, fd, identity);
    if (last.ok()) {
      unwritten_.push_back({path, fd, identity});
      return last;
    }
    if (!isFolder) {
      // Gone, removed by a conversion that finished meanwhile (in another
      // process) or by someone else: made again, this store then owns it.
      if (platform::MakePrivateFolder(tempFolder_).ok()) {
        createdFolder_ = true;
        if (joined_) MarkStagingFolderCreated(tempFolder_);
        // The lock went with the folder.
        if (runLock_ >= 0) TakeRunLock();
      }
    } else if (tempFiles_.empty() && !private_) {
      // There but not writable (a read-only folder): nothing is staged in it
      // yet, so the whole conversion can stage privately instead.
      if (const Status moved = UsePrivateFolder(); !moved.ok()) return Failed(moved);
    } else {
      break;
    }
  }
  return Failed(last);
}

Status StagingStore::SavePng(const std::u16string& path, ArgbView frame) {
  ListStagedFile(path);
  return WriteStagedPixels(path, frame);
}

Status StagingStore::TakeForWriting(const std::u16string& path, int& fd) {
  platform::FileIdentity identity;
  const auto made =
      std::find_if(unwritten_.begin(), unwritten_.end(), [&path](const Unwritten& file) { return file.path == path; });
  if (made != unwritten_.end()) {
    fd = made->fd;
    identity = made->identity;
    unwritten_.erase(made);
  } else {
    GIFAPI_RETURN_IF_ERROR(platform::CreateStagingFileAt(path, fd, identity));
  }
  // The latest listing of the name is this frame's.
  for (size_t i = tempFiles_.size(); i-- > 0;) {
    if (tempFiles_[i] == path) {
      identities_[i] = identity;
      break;
    }
  }
  return Status::Ok();
}

Status StagingStore::WriteStagedPixels(const std::u16string& path, ArgbView frame) {
  int fd = -1;
  if (const Status opened = TakeForWriting(path, fd); !opened.ok()) return Failed(opened);
  const Status written = platform::WritePngRgb(fd, path, frame.pixels, static_cast<int32_t>(frame.StrideBytes()),
                                               frame.width, frame.height);
  return written.ok() ? written : Failed(written);
}

void StagingStore::ListStagedFile(const std::u16string& path) {
  tempFiles_.push_back(path);
  deleted_.push_back(false);
  identities_.emplace_back();
}

Status StagingStore::WriteStagedPng(const std::u16string& path, const std::vector<uint8_t>& png) {
  if (png.empty()) return NoteStagedWrite(WriteEncodedPng(-1, path, png));
  int fd = -1;
  if (const Status opened = TakeForWriting(path, fd); !opened.ok()) return Failed(opened);
  return NoteStagedWrite(WriteEncodedPng(fd, path, png));
}

Status StagingStore::WriteEncodedPng(int fd, const std::u16string& path, const std::vector<uint8_t>& png) {
  if (png.empty()) {
    if (fd >= 0) platform::CloseDescriptor(fd);
    return platform::FileStatus(ErrorCode::kNoRoomToStage, path, "the frame could not be encoded");
  }
  return platform::WriteAndClose(fd, path, png.data(), png.size());
}

Status StagingStore::ReadStagedFrame(size_t index, ArgbBuffer& frame) const {
  frame.Reset();
  if (index >= tempFiles_.size()) return Status(ErrorCode::kInternal, "no such staged frame");
  return platform::DecodeStagedPng(tempFiles_[index], identities_[index], frame);
}

void StagingStore::DeleteStagedFile(size_t index) {
  if (index >= tempFiles_.size() || deleted_[index]) return;
  (void)platform::RemoveFile(tempFiles_[index]);
  deleted_[index] = true;
}

void StagingStore::CleanupStaging() {
  CloseUnwritten();
  // Before the folder is removed, which it would keep.
  ReleaseRunLock();
  if (tempFolder_.empty()) return;
  const bool isFolder = platform::PathAttributes(tempFolder_).isDirectory;
  if (isFolder) {
    deleted_.resize(tempFiles_.size(), false);
    for (size_t i = 0; i < tempFiles_.size(); ++i) {
      if (deleted_[i]) continue;
      const platform::FileAttributes attributes = platform::PathAttributes(tempFiles_[i]);
      if (attributes.exists && !attributes.isDirectory) (void)platform::RemoveFile(tempFiles_[i]);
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
    if (!platform::RemoveEmptyFolder(tempFolder_).ok() && !private_) HandOnFolder();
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
  (void)platform::RemoveFile(marker);
  // Someone else's files are still there: handed on again.
  if (!platform::RemoveEmptyFolder(tempFolder_).ok()) HandOnFolder();
}

}  // namespace gifapi
