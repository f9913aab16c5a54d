// The Win32 file layer: separators, folders, unique names, the output
// descriptor, and paths beyond the classic 260 code units.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "common/test_paths.h"
#include "platform/file_system.h"

namespace gifapi::platform {
namespace {

using test::TempDir;

// `u16string()` keeps the native separators, so a path built with `/` arrives with backslashes,
// which the searches for `\\` below rely on.
std::u16string Str(const std::filesystem::path& p) { return p.u16string(); }

// A folder path of more than 300 code units below `base`, created segment by
// segment, ending with a separator.
std::u16string MakeDeepFolder(const std::filesystem::path& base) {
  std::u16string folder = Str(base) + u'\\';
  // Each pass adds 25 code units: 23 for the text, one letter and the separator. A base of 60
  // units takes ten segments, a to j: nine give 285, ten give 310. A single name stays short; it
  // is the whole path that grows long.
  for (int i = 0; folder.size() < 300; ++i) {
    folder += u"segment_of_a_long_path_" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u'\\';
    // The parent exists by now, made in the pass before. EXPECT is used because gtest's ASSERT
    // macros need a function that returns void.
    EXPECT_TRUE(MakeFolder(folder).ok());
  }
  return folder;
}

TEST(WinFileSystem, SeparatorAndFolders) {
  EXPECT_EQ(PathSeparator(), u'\\');
  // The folder keeps its last separator and the spelling of the path. A drive colon also ends a
  // folder: "C:clip.mp4" is relative to the drive's current folder, so adding a backslash would
  // name another place. A bare name gives an empty folder.
  const struct {
    std::u16string path, folder;
  } cases[] = {
      {u"C:\\videos\\clip.mp4", u"C:\\videos\\"},
      {u"C:/videos/clip.mp4", u"C:/videos/"},
      {u"C:\\videos/sub\\clip.mp4", u"C:\\videos/sub\\"},
      {u"\\\\server\\share\\clip.mp4", u"\\\\server\\share\\"},
      {u"C:clip.mp4", u"C:"},
      {u"clip.mp4", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.path), c.folder) << std::filesystem::path(c.path).string();
}

TEST(WinFileSystem, AttributesCreateAndRemove) {
  TempDir dir;
  const std::u16string folder = Str(dir.path()) + u"\\tempgif\\";
  // A missing path is an answer here, not an error: `exists` is simply false.
  EXPECT_FALSE(PathAttributes(folder).exists);
  ASSERT_TRUE(MakeFolder(folder).ok());
  EXPECT_TRUE(PathAttributes(folder).isDirectory);
  std::u16string file;
  ASSERT_TRUE(CreateUniqueFile(folder, u"tmp_", file).ok());
  EXPECT_TRUE(PathAttributes(file).exists);
  EXPECT_FALSE(PathAttributes(file).isDirectory);
  EXPECT_FALSE(RemoveEmptyFolder(folder).ok()) << "a folder with a file in it stays";
  EXPECT_TRUE(RemoveFile(file).ok());
  // The second removal must fail, and the status carries the cause as an errno value beside the
  // general code.
  const Status again = RemoveFile(file);
  EXPECT_EQ(again.code(), ErrorCode::kCannotWrite);
  EXPECT_EQ(again.systemError(), ENOENT);
  EXPECT_TRUE(RemoveEmptyFolder(folder).ok());
  EXPECT_FALSE(PathAttributes(folder).exists);
}

TEST(WinFileSystem, UniqueNamesHaveThePlatformForm) {
  TempDir dir;
  const std::u16string folder = Str(dir.path()) + u'\\';
  std::set<std::u16string> names;
  // The files stay on disk during the loop, so a later call has to avoid the names already taken;
  // a repeated name would leave the set below 40.
  for (int i = 0; i < 40; ++i) {
    std::u16string path;
    ASSERT_TRUE(CreateUniqueFile(folder, u"tmp_", path).ok());
    // Checked with ASSERT because the `substr` calls below throw when their start lies beyond the
    // end of the string.
    ASSERT_EQ(path.substr(0, folder.size()), folder);
    const std::u16string name = path.substr(folder.size());
    // "tmp" + four hexadecimal digits + ".tmp", empty, as GetTempFileNameW makes them.
    ASSERT_EQ(name.size(), 11u);
    EXPECT_EQ(name.substr(0, 3), u"tmp");
    EXPECT_EQ(name.substr(7), u".tmp");
    for (char16_t c : name.substr(3, 4)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    names.insert(path);
  }
  EXPECT_EQ(names.size(), 40u);
  std::u16string none;
  EXPECT_FALSE(CreateUniqueFile(folder + u"missing\\", u"tmp_", none).ok()) << "no name in a folder that is not there";
}

TEST(WinFileSystem, OutputDescriptorTruncatesAndStaysWritable) {
  TempDir dir;
  const std::u16string path = Str(dir / "out.gif");
  // The longer text goes first: 22 bytes, then 5. Without truncation the second pass would still
  // find 22 bytes.
  for (const char* text : {"a longer first content", "short"}) {
    int fd = -1;
    ASSERT_TRUE(OpenOutputDescriptor(path, fd).ok());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_write(fd, text, static_cast<unsigned>(std::strlen(text))), static_cast<int>(std::strlen(text)));
    // Closed before the size is read and before the next pass opens the same path again.
    CloseDescriptor(fd);
    EXPECT_EQ(std::filesystem::file_size(path), std::strlen(text));
  }
  // The C runtime creates a read-only file when the write permission is left out of the mode. A
  // failed query returns all bits set, so it fails the check below too. The cast holds because
  // `wchar_t` has 16 bits on Windows.
  const DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  // Starts as a valid descriptor number, so a negative value afterwards shows that the failed call
  // reset it.
  int missing = 0;
  EXPECT_EQ(OpenOutputDescriptor(Str(dir / "missing" / "out.gif"), missing).code(), ErrorCode::kCannotWrite);
  EXPECT_LT(missing, 0);
}

// What the conversions ask before they write: the same file under two
// spellings, paths that cannot reach the file system, a private staging
// folder under the temporary folder, and whether the output is a disk file.
TEST(WinFileSystem, SameFilesRefusedPathsPrivateFoldersAndDescriptorKinds) {
  TempDir dir;
  const std::u16string a = Str(dir / "a.png"), b = Str(dir / "b.png");
  for (const std::u16string& p : {a, b}) {
    int fd = -1;
    ASSERT_TRUE(OpenOutputDescriptor(p, fd).ok());
    EXPECT_TRUE(IsRegularFileDescriptor(fd));
    CloseDescriptor(fd);
  }
  // Differs from `a` as text, by slashes and a "." part, but leads to the same file.
  std::u16string otherSpelling = Str(dir.path()) + u"/./a.png";
  EXPECT_TRUE(SameFile(a, otherSpelling));
  EXPECT_FALSE(SameFile(a, b));
  EXPECT_FALSE(SameFile(a, Str(dir / "missing.png")));

  // Surrogates without their partner: a high one, then two low ones. They form no character, while
  // the pair D83D DE00 below is the single code point U+1F600.
  for (const std::u16string bad : {u"\xD800.gif", u"x\xDC80.gif", u"\xDFFF"}) EXPECT_FALSE(PathIsRepresentable(bad));
  EXPECT_TRUE(PathIsRepresentable(u"\xD83D\xDE00.gif"));

  // NUL opens like a file but is a character device, so a valid descriptor alone does not prove a
  // disk file.
  const int null = _wopen(L"NUL", _O_WRONLY);
  ASSERT_GE(null, 0);
  EXPECT_FALSE(IsRegularFileDescriptor(null));
  _close(null);

  wchar_t temp[MAX_PATH + 1];
  // The returned length leaves out the terminating null, and the path ends with a backslash, so
  // the prefix can follow it directly.
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(length, 0u);
  std::u16string folder;
  ASSERT_TRUE(CreatePrivateFolder(u"tempgif-", folder).ok());
  const std::u16string base(reinterpret_cast<const char16_t*>(temp), length);
  EXPECT_EQ(folder.rfind(base + u"tempgif-", 0), 0u);
  EXPECT_EQ(folder.back(), u'\\');
  EXPECT_TRUE(PathAttributes(folder).isDirectory);
  EXPECT_TRUE(RemoveEmptyFolder(folder).ok());
}

TEST(WinFileSystem, PathsBeyond260CodeUnits) {
  TempDir dir;
  const std::u16string folder = MakeDeepFolder(dir.path());
  ASSERT_GT(folder.size(), 300u);
  EXPECT_TRUE(PathAttributes(folder).isDirectory);
  const std::u16string staging = folder + u"tempgif\\";
  ASSERT_TRUE(MakeFolder(staging).ok());
  std::u16string file;
  ASSERT_TRUE(CreateUniqueFile(staging, u"tmp_", file).ok());
  EXPECT_GT(file.size(), 300u);
  EXPECT_TRUE(PathAttributes(file).exists);
  int fd = -1;
  ASSERT_TRUE(OpenOutputDescriptor(folder + u"out.gif", fd).ok());
  CloseDescriptor(fd);
  EXPECT_TRUE(PathAttributes(folder + u"out.gif").exists);
  // Both files and the staging folder must go first, since the loop at the end can remove empty
  // folders only.
  EXPECT_TRUE(RemoveFile(file).ok());
  EXPECT_TRUE(RemoveFile(folder + u"out.gif").ok());
  EXPECT_TRUE(RemoveEmptyFolder(staging).ok());
  EXPECT_FALSE(PathAttributes(staging).exists);
  // Forward slashes and relative parts are resolved before the prefix.
  std::u16string slashed = folder + u"x\\..\\";
  // No folder "x" is ever made; "x/../" has to cancel out as text. Behind the `\\\\?\\` prefix
  // Windows takes slashes and ".." literally, so they cannot be left in.
  for (auto& c : slashed) c = c == u'\\' ? u'/' : c;
  EXPECT_TRUE(PathAttributes(slashed).isDirectory);
  // The folders go deepest first (TempDir's own removal uses short-path calls).
  for (std::u16string f = folder; f.size() > Str(dir.path()).size() + 1;) {
    EXPECT_TRUE(RemoveEmptyFolder(f).ok());
    // Starting at `size() - 2` skips the closing separator and finds the parent's: `C:\\t\\a\\b\\`
    // becomes `C:\\t\\a\\`. The loop ends at the TempDir itself, which stays for its own cleanup.
    f.resize(f.find_last_of(u'\\', f.size() - 2) + 1);
  }
}

}  // namespace
}  // namespace gifapi::platform
