#include "source/staging_store.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "common/small_disk.h"
#include "common/test_paths.h"
#include "video_test_support.h"

namespace gifapi {
namespace {

namespace fs = std::filesystem;
using test::U16;

void Touch(const fs::path& path) { std::ofstream(path) << "not ours"; }

// Stages `count` 2 x 2 frames.
void StageFrames(StagingStore& store, int count) {
  // Blue, green, red, and white with a zero fourth byte.
  const uint32_t pixels[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x00FFFFFFu};
  for (int i = 0; i < count; ++i) {
    std::u16string path;
    ASSERT_TRUE(store.NewStagingFile(path).ok());
    EXPECT_TRUE(store.SavePng(path, ArgbView{pixels, 2, 2, 2}).ok());
  }
}

TEST(StagingStore, CreatedFolderHoldsTheFramesAndIsRemovedAtCleanup) {
  test::TempDir dir;
  StagingStore store;
  ASSERT_TRUE(store.PrepareStaging(U16(dir / "clip.mp4")).ok());
  EXPECT_EQ(store.Folder(), U16(dir / "tempgif/"));
  EXPECT_TRUE(store.CreatedFolder());
  StageFrames(store, 3);
  ASSERT_EQ(store.StagedFiles().size(), 3u);
  for (const auto& file : store.StagedFiles()) {
    const fs::path p(file);
    EXPECT_EQ(p.parent_path(), dir / "tempgif");
    EXPECT_EQ(p.filename().string().rfind("tmp_", 0), 0u);
  }
  EXPECT_NE(store.StagedFiles()[0], store.StagedFiles()[1]);
  // RGB without alpha: the fourth byte does not take part.
  const auto png = test::ReadPngRgb(fs::path(store.StagedFiles()[0]));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->rgb, (std::vector<uint8_t>{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}));

  store.CleanupStaging();
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
  EXPECT_FALSE(store.CreatedFolder());
  EXPECT_EQ(store.StagedFiles().size(), 3u);
  store.CleanupStaging();  // nothing left to do
}

TEST(StagingStore, ExistingFolderAndAStrangersFileStay) {
  test::TempDir dir;
  fs::create_directory(dir / "tempgif");
  Touch(dir / "tempgif" / "tmp_stranger");
  StagingStore store;
  ASSERT_TRUE(store.PrepareStaging(U16(dir / "clip.wmv")).ok());
  EXPECT_FALSE(store.CreatedFolder());
  StageFrames(store, 2);
  store.CleanupStaging();
  EXPECT_TRUE(fs::is_regular_file(dir / "tempgif" / "tmp_stranger"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "tempgif"), fs::directory_iterator()), 1);
}

TEST(StagingStore, CreatedFolderStaysWhileAStrangerUsesIt) {
  test::TempDir dir;
  StagingStore store;
  ASSERT_TRUE(store.PrepareStaging(U16(dir / "clip.mp4")).ok());
  StageFrames(store, 1);
  Touch(dir / "tempgif" / "other");
  store.CleanupStaging();
  EXPECT_TRUE(fs::is_regular_file(dir / "tempgif" / "other"));
  EXPECT_FALSE(fs::exists(fs::path(store.StagedFiles()[0])));
}

TEST(StagingStore, BareFileNameStagesInTheCurrentFolder) {
  test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  StagingStore store;
  const bool prepared = store.PrepareStaging(u"clip.mp4").ok();
  const bool made = fs::is_directory(dir / "tempgif");
  StageFrames(store, 1);
  store.CleanupStaging();
  const bool removed = !fs::exists(dir / "tempgif");
  fs::current_path(before);
  EXPECT_TRUE(prepared);
  EXPECT_EQ(store.Folder(), u"tempgif/");
  EXPECT_TRUE(made);
  EXPECT_TRUE(removed);
}

TEST(StagingStore, FileDeletedBySomeoneElseIsSkipped) {
  test::TempDir dir;
  StagingStore store;
  ASSERT_TRUE(store.PrepareStaging(U16(dir / "clip.mp4")).ok());
  StageFrames(store, 3);
  fs::remove(fs::path(store.StagedFiles()[1]));
  store.CleanupStaging();
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

// Once this store has deleted a staged file, its name is free again: a file
// another conversion later makes under that name is not this store's.
TEST(StagingStore, NamesAlreadyDeletedAreNotTouchedAgain) {
  test::TempDir dir;
  StagingStore store;
  ASSERT_TRUE(store.PrepareStaging(U16(dir / "clip.mp4")).ok());
  StageFrames(store, 3);
  store.DeleteStagedFile(0);
  EXPECT_FALSE(fs::exists(fs::path(store.StagedFiles()[0])));
  Touch(fs::path(store.StagedFiles()[0]));  // reused by someone else
  store.CleanupStaging();
  EXPECT_TRUE(fs::exists(fs::path(store.StagedFiles()[0])));
  EXPECT_FALSE(fs::exists(fs::path(store.StagedFiles()[1])));
  EXPECT_FALSE(fs::exists(fs::path(store.StagedFiles()[2])));
  Touch(fs::path(store.StagedFiles()[2]));
  store.CleanupStaging();  // a second cleanup (the destructor's) leaves it too
  EXPECT_TRUE(fs::exists(fs::path(store.StagedFiles()[2])));
}

TEST(StagingStore, PathIsListedEvenWhenWritingFails) {
  test::TempDir dir;
  StagingStore store;
  ASSERT_TRUE(store.PrepareStaging(U16(dir / "clip.mp4")).ok());
  const uint32_t pixel = 0;
  const std::u16string unwritable = U16(dir / "no-such-folder" / "tmp_x");
  const Status saved = store.SavePng(unwritable, ArgbView{&pixel, 1, 1, 1});
  EXPECT_EQ(saved.code(), ErrorCode::kNoRoomToStage);
  EXPECT_NE(saved.message().find("tmp_x: "), std::string::npos) << saved.message();
  EXPECT_EQ(saved.systemError(), ENOENT);
  EXPECT_EQ(store.StagingFailure().code(), ErrorCode::kNoRoomToStage);
  EXPECT_EQ(store.StagedFiles(), std::vector<std::u16string>{unwritable});
}

// TMPDIR pointed at a folder of the test's own while it lives.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_)
      ::setenv("TMPDIR", old_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> old_;
};

// Where tempgif cannot be made beside the video, a private folder under
// TMPDIR takes its place under the same rules; what was in the way stays.
std::string StagesPrivately(const fs::path& videoFolder, const fs::path& tmp) {
  StagingStore store;
  if (!store.PrepareStaging(U16(videoFolder / "clip.mp4")).ok()) return "not prepared";
  const fs::path folder = fs::path(std::u8string(store.Folder().begin(), store.Folder().end()));
  std::string why;
  if (folder.parent_path().parent_path() != tmp || folder.parent_path().filename().string().rfind("tempgif-", 0) != 0)
    why += "staged in " + folder.string() + "; ";
  StageFrames(store, 2);
  if (std::distance(fs::directory_iterator(folder), {}) != 2) why += "frames not in the private folder; ";
  store.CleanupStaging();
  if (fs::exists(folder)) why += "private folder left; ";
  return why;
}

TEST(StagingStore, FolderThatCannotBeMadeBesideTheVideoStagesUnderTmpdir) {
  test::TempDir dir, tmp;
  ScopedTmpdir scoped(tmp.path());
  Touch(dir / "tempgif");
  EXPECT_EQ(StagesPrivately(dir.path(), tmp.path()), "");
  EXPECT_TRUE(fs::is_regular_file(dir / "tempgif"));

  // A read-only folder (root writes anywhere, so a read-only mount of its own).
  test::TempDir readOnly;
  const auto verdict = test::RunOnFullDisk(
      test::FullDiskKind::SmallTmpfs, readOnly.path(), 65536,
      [&] { ::mount(nullptr, readOnly.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); },
      [&] { return StagesPrivately(readOnly.path(), tmp.path()); });
  if (verdict) {
    EXPECT_EQ(*verdict, "");
  } else {
    std::puts("read-only case skipped: no mount namespace here");
  }
}

TEST(StagingStore, VideosSideBySideShareTheFolderAndLeaveNoEmptyOne) {
  test::TempDir dir;
  const std::u16string video = U16(dir / "clip.mp4");
  {
    // The one that made it finishes first while the other still stages.
    StagingStore first, second;
    ASSERT_TRUE(first.PrepareStaging(video).ok());
    ASSERT_TRUE(second.PrepareStaging(video).ok());
    StageFrames(first, 1);
    StageFrames(second, 1);
    first.CleanupStaging();
    EXPECT_TRUE(fs::is_directory(dir / "tempgif"));
    second.CleanupStaging();
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
  {
    // Finished before the other staged anything.
    StagingStore first, second;
    ASSERT_TRUE(first.PrepareStaging(video).ok());
    ASSERT_TRUE(second.PrepareStaging(video).ok());
    first.CleanupStaging();
    StageFrames(second, 2);
    second.CleanupStaging();
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
  {
    // Removed by a conversion elsewhere (another process) after this one was
    // prepared: made again, owned, removed at the end.
    fs::create_directory(dir / "tempgif");
    StagingStore store;
    ASSERT_TRUE(store.PrepareStaging(video).ok());
    EXPECT_FALSE(store.CreatedFolder());
    fs::remove_all(dir / "tempgif");  // its run lock with it
    StageFrames(store, 2);
    EXPECT_TRUE(store.CreatedFolder());
    store.CleanupStaging();
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
}

// Another process's conversion is simulated by a file of its own in the
// folder and by a folder that this process did not make.
TEST(StagingStore, FolderLeftWhileAnotherProcessStagesGoesWithTheLastOfThem) {
  test::TempDir dir;
  const std::u16string video = U16(dir / "clip.mp4");
  StagingStore maker;
  ASSERT_TRUE(maker.PrepareStaging(video).ok());
  StageFrames(maker, 1);
  Touch(dir / "tempgif" / "tmp_otherProcess");
  maker.CleanupStaging();
  ASSERT_TRUE(fs::is_directory(dir / "tempgif"));

  // A conversion that found the folder there stages and leaves.
  auto stageInFoundFolder = [&](int frames) {
    StagingStore store;
    ASSERT_TRUE(store.PrepareStaging(video).ok());
    EXPECT_FALSE(store.CreatedFolder());
    StageFrames(store, frames);
    store.CleanupStaging();
  };
  // The other process's files are not all gone yet when a second one leaves:
  // handed on again.
  stageInFoundFolder(1);
  ASSERT_TRUE(fs::is_directory(dir / "tempgif"));
  fs::remove(dir / "tempgif" / "tmp_otherProcess");
  stageInFoundFolder(2);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));

  // A folder no conversion handed on stays, even when empty.
  fs::create_directory(dir / "tempgif");
  stageInFoundFolder(1);
  EXPECT_TRUE(fs::is_directory(dir / "tempgif"));
  EXPECT_TRUE(fs::is_empty(dir / "tempgif"));
}

}  // namespace
}  // namespace gifapi
