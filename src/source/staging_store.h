#pragma once
// The folder of staged frame files next to the video, through which a video
// conversion passes its kept frames from the reading to the encoding stage.

#include <cstdint>
#include <string>
#include <vector>

#include "common/argb_buffer.h"
#include "common/image_view.h"
#include "common/status.h"
#include "platform/file_system.h"

namespace gifapi {

class StagingStore {
 public:
  StagingStore() = default;
  StagingStore(const StagingStore&) = delete;
  StagingStore& operator=(const StagingStore&) = delete;
  ~StagingStore();

  // The video's folder + "tempgif" + separator, created (for this user
  // alone) when it is not there. When it cannot be made there (a read-only
  // folder, a file in the way), or what is there is not a folder of this
  // user's own that no one else may write to (a link, another user's folder,
  // one open to others), a private folder under the system's temporary folder
  // takes its place. kNoRoomToStage when neither can be had.
  Status PrepareStaging(const std::u16string& videoPath);
  // A new, empty, uniquely named file in the folder, in `path`, kept open
  // until its frame is written through it; fails (kNoRoomToStage) when none
  // can be made. A folder that has gone is made
  // again (and then owned); one that cannot take files before the first frame
  // gives way to a private folder.
  Status NewStagingFile(std::u16string& path);
  // Lists the path first (so that it is cleaned even if writing fails), then
  // writes the frame as RGB without alpha. Fails (kNoRoomToStage, with the
  // system's error, EIO when it gave none) when the file was not written in
  // full.
  Status SavePng(const std::u16string& path, ArgbView frame);
  // SavePng's two steps apart, for frames encoded ahead: the path listed now,
  // the frame's PNG bytes written later, in staging order. An empty `png` is
  // a frame that could not be encoded.
  void ListStagedFile(const std::u16string& path);
  Status WriteStagedPng(const std::u16string& path, const std::vector<uint8_t>& png);
  Status WriteStagedPixels(const std::u16string& path, ArgbView frame);
  // WriteStagedPng in three steps, for frames written away from the
  // converting thread: the descriptor of a listed file taken (in staging
  // order), the PNG written and the descriptor closed by any thread, and the
  // outcome noted back here in staging order (a failure kept as the calls
  // above keep theirs).
  Status TakeStagedFile(const std::u16string& path, int& fd) { return TakeForWriting(path, fd); }
  static Status WriteEncodedPng(int fd, const std::u16string& path, const std::vector<uint8_t>& png);
  Status NoteStagedWrite(const Status& written) { return written.ok() ? written : Failed(written); }
  // The first failure of the calls above (Ok when none): why the frames
  // could not be staged.
  const Status& StagingFailure() const { return failure_; }
  // Reads back the frame staged at `index` of StagedFiles(): only the file
  // written there, opened without following a link, as a PNG. Anything else
  // (gone, replaced, damaged) fails with kNoRoomToStage, or kOutOfMemory.
  // Safe from several threads at once while nothing is staged.
  Status ReadStagedFrame(size_t index, ArgbBuffer& frame) const;
  // Deletes the staged file at `index` of StagedFiles() once it has been encoded.
  void DeleteStagedFile(size_t index);
  // Deletes the listed files that still exist and removes the folder when
  // this store created it (only if it is empty; a folder shared with another
  // conversion of this process goes with the last of them; one that another
  // process's conversion still stages in is handed on to it, and goes when
  // that one leaves). Safe to call again.
  void CleanupStaging();

  // The folder (with its separator); empty when none could be had.
  const std::u16string& Folder() const { return tempFolder_; }
  const std::vector<std::u16string>& StagedFiles() const { return tempFiles_; }  // in staging order
  // This store made the folder, and removes it when it leaves it last.
  bool CreatedFolder() const { return createdFolder_; }

 private:
  Status UsePrivateFolder();
  // The descriptor the file at `path` was made with, taken from the files
  // not yet written (or a file made now at that name); its identity noted.
  Status TakeForWriting(const std::u16string& path, int& fd);
  void CloseUnwritten();
  // Keeps the first failure, as kNoRoomToStage, and returns it.
  Status Failed(const Status& failure);
  void HandOnFolder();
  void TakeHandedOnFolder();
  // In a folder shared with other conversions, this run holds a lock file
  // for its life; its staged files are named after it. Files of a run whose
  // lock no one holds (it was killed) are removed by the next run there.
  void TakeRunLock();
  void ReleaseRunLock();
  void RemoveAbandonedRuns();

  std::u16string tempFolder_;
  std::vector<std::u16string> tempFiles_;
  bool createdFolder_ = false;
  bool joined_ = false;   // counted among the users of tempFolder
  bool private_ = false;  // tempFolder is this store's own, under the temporary folder
  // Entries this store has already deleted. Their names are free again: a
  // concurrent conversion in the same folder may be handed one of them for a
  // file of its own, which a later cleanup must not touch.
  std::vector<bool> deleted_;
  std::vector<platform::FileIdentity> identities_;  // of tempFiles, once written
  struct Unwritten {
    std::u16string path;
    int fd;
    platform::FileIdentity identity;
  };
  std::vector<Unwritten> unwritten_;  // made, their frames not yet written
  int runLock_ = -1;
  std::u16string runLockPath_;
  std::u16string stagedPrefix_ = u"tmp_";
  Status failure_;
};

}  // namespace gifapi
