// A video's staged frames beside it are safe from the machine's other users:
// a tempgif that is not the converting user's own alone is not staged in,
// and a staged frame that is not the file written (replaced, gone, a FIFO, a
// link to another file) fails the conversion instead of reaching the GIF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "common/gif_reader.h"
#include "common/other_users.h"
#include "common/test_paths.h"
#include "common/video_fixtures.h"
#include "gifapi.h"
#include "gifapi_ext.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::ReadFileBytes;
using gifapi::test::U16;

// Runs whole conversions through the C API in this process and interferes with them from the
// progress callback. Convert() makes a handle, installs Checkpoint and returns an Outcome;
// Checkpoint forwards its reports to onCheckpoint, a global because the callback carries no
// pointer of the caller's. A test therefore sets onCheckpoint before it calls Convert(), and the
// hook can swap or count the files Staged() lists while the conversion is under way. The fixture
// clears the hook around each test and keeps alone_, the GIF of an undisturbed run, as the bytes
// to compare with.
struct Outcome {
  int32_t result = -1;
  int32_t code = -1;
  std::string message;
};

// What a stage-0 checkpoint does (the conversion's own thread, files of the
// frames staged so far in place).
std::function<void(int32_t step, int32_t progress)> onCheckpoint;
int32_t GIFAPI_CALL Checkpoint(int32_t step, int32_t, int32_t progress, int32_t) {
  if (onCheckpoint) onCheckpoint(step, progress);
  return 1;
}

Outcome Convert(const fs::path& clip, const fs::path& out, int32_t threads) {
  GifApiConverter* h = GIFAPI_CreateConverter();
  GIFAPI_SetWidth(h, 64);
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_TRACE, 0);
  GIFAPIX_SetOption(h, GIFAPIX_OPTION_THREADS, threads);
  GIFAPI_SetCallback(h, Checkpoint);
  // The UTF-16 copies are named so that the pointers passed below stay valid through the whole
  // conversion.
  const std::u16string in = U16(clip), o = U16(out);
  GIFAPI_AddInputFile(h, reinterpret_cast<const GifApiChar*>(in.c_str()));
  Outcome outcome;
  outcome.result = GIFAPI_StartConvert(h, reinterpret_cast<const GifApiChar*>(o.c_str()));
  // Code and message are asked of the handle, so both are taken before it is deleted.
  outcome.code = GIFAPIX_GetErrorCode(h);
  outcome.message = GIFAPIX_GetErrorMessage(h);
  GIFAPI_DeleteConverter(h);
  return outcome;
}

std::vector<fs::path> Staged(const fs::path& folder) {
  std::vector<fs::path> files;
  // With ec a missing folder gives an empty list instead of an exception, so callers may ask when
  // there is no tempgif.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().rfind("tmp_", 0) == 0) files.push_back(entry.path());
  return files;
}

class StagingSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    GIFAPI_REQUIRE_FFMPEG();
    // Another user must be able to pass through this folder and read the clip, because one test
    // converts as kUserA.
    fs::permissions(dir_.path(), fs::perms(0755));
    clip_ = dir_ / "clip.mp4";
    ASSERT_TRUE(gifapi::test::MakeClip(clip_, gifapi::test::TestSource(80, 60, "20", 1.0)));
    fs::permissions(clip_, fs::perms(0644));
    onCheckpoint = nullptr;
    alone_ = ConvertAlone();
  }
  void TearDown() override { onCheckpoint = nullptr; }
  // Uses EXPECT because ASSERT cannot leave a function that returns a value. The GIF is removed so
  // that a test starts without an output in the folder.
  std::vector<uint8_t> ConvertAlone() {
    const fs::path out = dir_ / "alone.gif";
    EXPECT_EQ(Convert(clip_, out, 1).result, 1);
    std::vector<uint8_t> bytes = ReadFileBytes(out);
    fs::remove(out);
    return bytes;
  }

  gifapi::test::TempDir dir_;
  fs::path clip_;
  std::vector<uint8_t> alone_;
};

TEST_F(StagingSafety, AStagedFrameThatIsNotTheFileWrittenFailsTheConversion) {
  const fs::path secret = dir_ / "secret.txt";
  // Each way of putting something else in a staged frame's place.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> swaps = {
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"replaced",
       [](const fs::path& f) {
         const fs::path other = f.string() + ".other";
         // The copy holds the same bytes in another file, so comparing content would not notice
         // this swap; only the file's identity tells. It lies in the same folder, so the rename
         // replaces the frame in one step.
         fs::copy_file(f, other);
         fs::rename(other, f);
       }},
      {"fifo",
       [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
      {"link",
       [&secret](const fs::path& f) {
         fs::remove(f);
         fs::create_symlink(secret, f);
       }},
  };
  for (const auto& [name, swap] : swaps) {
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(threads));
      { std::ofstream(secret) << "private"; }
      // Frames in stage 0 whose files are made (with threads, some not yet
      // written) all go.
      bool swapped = false;
      onCheckpoint = [&](int32_t step, int32_t progress) {
        // Acts once, at progress 8 of step 0, when some frames are staged; swapped keeps a
        // repeated report from swapping again.
        if (step != 0 || progress != 8 || swapped) return;
        for (const fs::path& f : Staged(dir_ / "tempgif")) swap(f);
        swapped = true;
      };
      const Outcome outcome = Convert(clip_, dir_ / "out.gif", threads);
      // Shows that the hook ran, so the failure checked below is not one from before the swap.
      EXPECT_TRUE(swapped);
      EXPECT_EQ(outcome.result, 0);
      EXPECT_EQ(outcome.code, GIFAPIX_ERROR_NO_ROOM_TO_STAGE) << outcome.message;
      EXPECT_FALSE(fs::exists(dir_ / "out.gif"));
      EXPECT_FALSE(fs::exists(dir_ / "tempgif"));
      // Read back after the clean-up: removing a staged link must leave its target's content
      // alone.
      std::ifstream in(secret);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
    }
  }
}

TEST_F(StagingSafety, OnlyAFolderOfTheUsersOwnAloneIsStagedIn) {
  GIFAPI_REQUIRE_ROOT();
  using gifapi::test::kUserA;
  using gifapi::test::kUserB;
  // The clip in a sticky folder everyone may write, as /tmp is.
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  gifapi::test::GiveTo(shared, 0, 01777);
  const fs::path clip = shared / "clip.mp4";
  fs::copy_file(clip_, clip);
  gifapi::test::GiveTo(clip, kUserA, 0644);
  // Anyone may write here, so permissions would not keep A's frames out if the link to it were
  // followed.
  const fs::path bsFolder = dir_ / "b-folder";
  fs::create_directory(bsFolder);
  gifapi::test::GiveTo(bsFolder, kUserB, 0777);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // tempgif, beforehand
    bool used;
  };
  const std::vector<Case> cases = {
      {"B's open folder", [&](const fs::path& t) { fs::create_directory(t), gifapi::test::GiveTo(t, kUserB, 0777); },
       false},
      {"B's link to B's folder",
       [&](const fs::path& t) { fs::create_symlink(bsFolder, t), gifapi::test::GiveTo(t, kUserB, 0); }, false},
      {"A's folder open to its group",
       [&](const fs::path& t) { fs::create_directory(t), gifapi::test::GiveTo(t, kUserA, 0770); }, false},
      {"A's own folder", [&](const fs::path& t) { fs::create_directory(t), gifapi::test::GiveTo(t, kUserA, 0700); },
       true},
      {"none", [](const fs::path&) {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path tempgif = shared / "tempgif";
    c.make(tempgif);
    const std::optional<std::string> verdict = gifapi::test::RunAsUser(kUserA, [&] {
      std::string seen;
      size_t stagedBeside = 0;
      onCheckpoint = [&](int32_t step, int32_t progress) {
        if (step == 1 && progress == 0) stagedBeside = Staged(tempgif).size();
        if (step == 1 && progress == 0 && fs::exists(tempgif)) {
          struct stat st;
          // 077 picks the bits of group and others: 0700 gives 0, 0750 gives 050. lstat looks at
          // tempgif itself and not through a link.
          if (::lstat(tempgif.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 && c.used)
            seen += "tempgif made open to others; ";
        }
      };
      const Outcome outcome = Convert(clip, shared / "out.gif", 4);
      if (outcome.result != 1) return "failed: " + outcome.message;
      if (c.used != (stagedBeside > 0)) seen += "staged beside: " + std::to_string(stagedBeside) + "; ";
      // A refused tempgif does not fail the conversion: the GIF must still equal the undisturbed
      // one.
      if (ReadFileBytes(shared / "out.gif") != alone_) seen += "another GIF; ";
      return seen;
    });
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(*verdict, "");
    EXPECT_TRUE(Staged(bsFolder).empty());
    if (!c.used) {
      EXPECT_TRUE(fs::is_symlink(tempgif) || fs::is_directory(tempgif));  // left as it was
    }
    std::error_code ec;
    // Removes a link and not the folder behind it; ec covers a tempgif that is already gone.
    fs::remove(tempgif, ec);
    fs::remove(shared / "out.gif", ec);
  }
}

TEST_F(StagingSafety, WhatAKilledConversionLeftIsRemovedByTheNextOne) {
  const fs::path tempgif = dir_ / "tempgif";
  for (const bool folderWasThere : {false, true}) {
    for (int32_t threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(folderWasThere) + " " + std::to_string(threads));
      if (folderWasThere) {
        fs::create_directory(tempgif);
        // Owner only, since a folder open to others would not be staged in.
        fs::permissions(tempgif, fs::perms::owner_all);
      }
      const pid_t child = ::fork();
      if (child == 0) {
        onCheckpoint = [](int32_t step, int32_t progress) {
          // SIGKILL cannot be caught, so none of the run's own clean-up happens. The hook is set
          // in the child's memory alone; the parent's stays empty for the next conversion.
          if (step == 0 && progress == 8) ::raise(SIGKILL);
        };
        (void)Convert(clip_, dir_ / "killed.gif", threads);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      // A child that never reached the checkpoint would exit with 0 and fail here.
      ASSERT_TRUE(WIFSIGNALED(status));
      ASSERT_FALSE(Staged(tempgif).empty());
      // The next conversion there finds the run gone and removes what it left.
      const Outcome next = Convert(clip_, dir_ / "out.gif", threads);
      EXPECT_EQ(next.result, 1) << next.message;
      EXPECT_TRUE(ReadFileBytes(dir_ / "out.gif") == alone_);
      // A folder the killed run made goes with its frames; one that was there before stays, empty.
      EXPECT_EQ(fs::exists(tempgif), folderWasThere);
      if (folderWasThere) {
        EXPECT_TRUE(fs::is_empty(tempgif));
      }
      std::error_code ec;
      fs::remove_all(tempgif, ec);
      fs::remove(dir_ / "killed.gif", ec);
      fs::remove(dir_ / "out.gif", ec);
    }
  }
}

}  // namespace
