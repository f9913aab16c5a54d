// A Windows host of gifapi.dll, as a desktop front end uses it: the DLL is
// loaded by name at run time, the 17 exports are resolved by their plain
// names and called through this program's own __stdcall declarations.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/gif_reader.h"
#include "common/test_paths.h"
#include "media.h"

namespace {

namespace fs = std::filesystem;
using gifapi::test::Media;
using gifapi::test::ReadFileBytes;
using gifapi::test::ReadGif;
using gifapi::test::TempDir;

struct Converter;
using Callback = int32_t(__stdcall*)(int32_t step, int32_t totalStep, int32_t progress, int32_t total);

struct Api {
  HMODULE dll = nullptr;
  Converter*(__stdcall* CreateConverter)() = nullptr;
  void(__stdcall* DeleteConverter)(Converter*) = nullptr;
  void(__stdcall* AddInputFile)(Converter*, const wchar_t*) = nullptr;
  int32_t(__stdcall* StartConvert)(Converter*, const wchar_t*) = nullptr;
  void(__stdcall* SetFPS)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetScaleFilter)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetLoop)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetWidth)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetFrameBlend)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetInputWidth)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetInputFPS)(Converter*, int32_t) = nullptr;
  void(__stdcall* SetCallback)(Converter*, Callback) = nullptr;
  int32_t(__stdcall* GetStep)(Converter*) = nullptr;
  int32_t(__stdcall* GetTotalStep)(Converter*) = nullptr;
  int32_t(__stdcall* GetProgress)(Converter*) = nullptr;
  int32_t(__stdcall* GetTotal)(Converter*) = nullptr;
  void(__stdcall* SetCancel)(Converter*, int32_t) = nullptr;
  int resolved = 0;

  template <typename F>
  void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    resolved += f != nullptr;
  }
};

const Api& Dll() {
  static const Api api = [] {
    Api a;
    a.dll = LoadLibraryW(L"gifapi.dll");
    if (!a.dll) return a;
    a.Resolve(a.CreateConverter, "GIFAPI_CreateConverter");
    a.Resolve(a.DeleteConverter, "GIFAPI_DeleteConverter");
    a.Resolve(a.AddInputFile, "GIFAPI_AddInputFile");
    a.Resolve(a.StartConvert, "GIFAPI_StartConvert");
    a.Resolve(a.SetFPS, "GIFAPI_SetFPS");
    a.Resolve(a.SetScaleFilter, "GIFAPI_SetScaleFilter");
    a.Resolve(a.SetLoop, "GIFAPI_SetLoop");
    a.Resolve(a.SetWidth, "GIFAPI_SetWidth");
    a.Resolve(a.SetFrameBlend, "GIFAPI_SetFrameBlend");
    a.Resolve(a.SetInputWidth, "GIFAPI_SetInputWidth");
    a.Resolve(a.SetInputFPS, "GIFAPI_SetInputFPS");
    a.Resolve(a.SetCallback, "GIFAPI_SetCallback");
    a.Resolve(a.GetStep, "GIFAPI_GetStep");
    a.Resolve(a.GetTotalStep, "GIFAPI_GetTotalStep");
    a.Resolve(a.GetProgress, "GIFAPI_GetProgress");
    a.Resolve(a.GetTotal, "GIFAPI_GetTotal");
    a.Resolve(a.SetCancel, "GIFAPI_SetCancel");
    return a;
  }();
  return api;
}

// The callback has no user pointer; it answers from this.
std::function<bool(int32_t step, int32_t progress)> gContinue;
int32_t __stdcall OnProgress(int32_t step, int32_t, int32_t progress, int32_t) {
  return gContinue && !gContinue(step, progress) ? 0 : 1;
}

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Dll().dll, nullptr) << "gifapi.dll not loaded";
    ASSERT_EQ(Dll().resolved, 17);
    handle_ = Dll().CreateConverter();
    ASSERT_NE(handle_, nullptr);
    Dll().SetWidth(handle_, 80);
    gContinue = nullptr;
  }
  void TearDown() override {
    if (handle_) Dll().DeleteConverter(handle_);
    gContinue = nullptr;
  }

  // Copies the media files into `folder` and adds them in order.
  void AddCopies(const fs::path& folder, const std::vector<std::string>& names) {
    for (const auto& name : names) {
      fs::copy_file(Media(name), folder / name, fs::copy_options::overwrite_existing);
      Dll().AddInputFile(handle_, (folder / name).c_str());
    }
  }
  int32_t Convert(const fs::path& output) { return Dll().StartConvert(handle_, output.c_str()); }

  Converter* handle_ = nullptr;
};

// First, before the shared instance below keeps the DLL loaded: unloading
// shuts the platform services down, and a fresh load starts them again.
TEST(HostUnload, UnloadAndLoadAgainStillConverts) {
  ASSERT_EQ(GetModuleHandleW(L"gifapi.dll"), nullptr) << "run this before any other test loads the DLL";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HMODULE dll = LoadLibraryW(L"gifapi.dll");
    ASSERT_NE(dll, nullptr);
    Api api;
    api.dll = dll;
    api.Resolve(api.CreateConverter, "GIFAPI_CreateConverter");
    api.Resolve(api.AddInputFile, "GIFAPI_AddInputFile");
    api.Resolve(api.StartConvert, "GIFAPI_StartConvert");
    api.Resolve(api.DeleteConverter, "GIFAPI_DeleteConverter");
    ASSERT_EQ(api.resolved, 4);
    TempDir dir;
    Converter* h = api.CreateConverter();
    api.AddInputFile(h, Media("photo.png").c_str());
    EXPECT_EQ(api.StartConvert(h, (dir / "out.gif").c_str()), 1);
    api.DeleteConverter(h);
    EXPECT_TRUE(ReadGif(dir / "out.gif"));
    ASSERT_TRUE(FreeLibrary(dll));
    EXPECT_EQ(GetModuleHandleW(L"gifapi.dll"), nullptr);
  }
}

TEST(HostExports, PlainNamesOnlyAndNullHandlesAreNeutral) {
  const Api& api = Dll();
  ASSERT_NE(api.dll, nullptr);
  EXPECT_EQ(api.resolved, 17);
  for (const char* decorated : {"GIFAPI_SetFPS@8", "_GIFAPI_SetFPS@8", "GIFAPI_CreateConverter@0"})
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(api.dll, decorated)), nullptr) << decorated;
  EXPECT_EQ(api.GetStep(nullptr), 0);
  EXPECT_EQ(api.GetTotalStep(nullptr), 1);
  EXPECT_EQ(api.GetProgress(nullptr), 0);
  EXPECT_EQ(api.GetTotal(nullptr), 1);
  EXPECT_EQ(api.StartConvert(nullptr, L"x.gif"), -1);
  api.DeleteConverter(nullptr);
  api.AddInputFile(nullptr, L"x.png");
  api.SetFPS(nullptr, 10);
  api.SetCancel(nullptr, 1);
}

struct Conversion {
  const char* name;
  std::vector<std::string> inputs;
  size_t frames;
  int height;  // at width 80
};

class HostConverts : public Host, public ::testing::WithParamInterface<Conversion> {};

TEST_P(HostConverts, EachInputKind) {
  const Conversion& c = GetParam();
  TempDir dir;
  AddCopies(dir.path(), c.inputs);
  ASSERT_EQ(Convert(dir / "out.gif"), 1);
  const auto gif = ReadGif(dir / "out.gif");
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->width, 80);
  EXPECT_EQ(gif->height, c.height);
  // 2 s at 20 frames per second. An H.264 clip with B-frames may gain one:
  // wine's MP4 source keeps the reorder delay in the sample times (its first
  // frame comes at 0.08 s, FFmpeg's at 0), and the first sample's time
  // starts the time accumulator.
  EXPECT_GE(gif->frames.size(), c.frames);
  EXPECT_LE(gif->frames.size(), c.frames + (std::string(c.name) == "h264_mp4" ? 1 : 0));
  EXPECT_EQ(Dll().GetStep(handle_), 1);
  EXPECT_EQ(Dll().GetTotalStep(handle_), 2);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

const std::vector<std::string> kSequence = {"seq_01.png", "seq_02.png", "seq_03.png", "seq_04.png"};

INSTANTIATE_TEST_SUITE_P(Inputs, HostConverts,
                         ::testing::Values(Conversion{"h264_mp4", {"clip.mp4"}, 40, 60},
                                           Conversion{"wmv2_wmv", {"clip.wmv"}, 40, 60},
                                           Conversion{"png_sequence", kSequence, 4, 60},
                                           Conversion{"bmp", {"photo.bmp"}, 1, 60},
                                           Conversion{"jpeg", {"photo.jpg"}, 1, 60}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Stop {
  const char* name;
  std::vector<std::string> inputs;
  int32_t step;
};

class HostStops : public Host, public ::testing::WithParamInterface<Stop> {};

TEST_P(HostStops, LeaveNothingBehindButAFinishedGif) {
  const Stop& s = GetParam();
  TempDir dir;
  AddCopies(dir.path(), s.inputs);
  gContinue = [&](int32_t step, int32_t progress) { return !(step == s.step && progress == 2); };
  Dll().SetCallback(handle_, OnProgress);
  EXPECT_EQ(Convert(dir / "out.gif"), 0);
  EXPECT_EQ(Dll().GetStep(handle_), s.step);
  EXPECT_EQ(Dll().GetProgress(handle_), 2);
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
  if (s.step == 0) {
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
  } else {
    // Stopped while encoding: the frames written so far, as a complete GIF.
    const auto gif = ReadGif(dir / "out.gif");
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->frames.size(), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, HostStops,
                         ::testing::Values(Stop{"video_reading", {"clip.mp4"}, 0},
                                           Stop{"video_encoding", {"clip.mp4"}, 1},
                                           Stop{"stills_reading", kSequence, 0}, Stop{"stills_encoding", kSequence, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Host, CancelFlagStopsWithoutACallback) {
  TempDir dir;
  AddCopies(dir.path(), {"clip.mp4"});
  Dll().SetCancel(handle_, 1);
  EXPECT_EQ(Convert(dir / "out.gif"), 0);
  EXPECT_FALSE(fs::exists(dir / "out.gif"));
  EXPECT_FALSE(fs::exists(dir / "tempgif"));
}

TEST_F(Host, FailuresReturnZeroAndLeaveNothing) {
  TempDir dir;
  struct Case {
    const char* input;  // copied from the media folder, or missing
    bool copy;
    const char* output;
  } cases[] = {
      {"missing.mp4", false, "out.gif"},
      {"audio_only.mp4", true, "out.gif"},
      {"clip.mp4", true, "no_such_folder\\out.gif"},
      {"seq_01.png", true, "no_such_folder\\out.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
    Converter* h = Dll().CreateConverter();
    if (c.copy) fs::copy_file(Media(c.input), dir / c.input, fs::copy_options::overwrite_existing);
    Dll().AddInputFile(h, (dir / c.input).c_str());
    EXPECT_EQ(Dll().StartConvert(h, (dir / c.output).c_str()), 0);
    Dll().DeleteConverter(h);
    EXPECT_FALSE(fs::exists(dir / c.output));
    EXPECT_FALSE(fs::exists(dir / "tempgif"));
  }
}

// The test's own file handling of `path` (the library gets paths as they
// are): the prefixed form past the classic limits.
fs::path Prefixed(const fs::path& path) {
  return path.native().size() < MAX_PATH - 12 ? path : fs::path(L"\\\\?\\" + path.native());
}

// Files in `folder` converted to `folder`/name; the GIF's bytes.
std::vector<uint8_t> ConvertIn(const fs::path& folder, const std::vector<std::string>& inputs, const std::wstring& name,
                               bool keepFrames = false) {
  Converter* h = Dll().CreateConverter();
  Dll().SetWidth(h, 80);
  Dll().SetInputFPS(h, keepFrames);
  for (const auto& input : inputs) {
    EXPECT_TRUE(CopyFileW(Media(input).c_str(), Prefixed(folder / input).c_str(), FALSE));
    Dll().AddInputFile(h, (folder / input).c_str());
  }
  const int32_t result = Dll().StartConvert(h, (folder / name).c_str());
  Dll().DeleteConverter(h);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetFileAttributesW(Prefixed(folder / "tempgif").c_str()), INVALID_FILE_ATTRIBUTES);
  return ReadFileBytes(Prefixed(folder / name));
}

TEST(HostPaths, NonAsciiAndLongPathsGiveTheSameGif) {
  TempDir dir;
  const fs::path plain = dir / "plain";
  fs::create_directory(plain);
  const fs::path unicode = dir.path() / L"\u00fcn\u00efc\u00f8d\u00e9 \u52d5\u753b \u0432\u0438\u0434\u0435\u043e";
  fs::create_directory(unicode);
  // More than 260 code units in all, made with the prefixed form.
  std::wstring deep = L"\\\\?\\" + dir.path().wstring();
  while (deep.size() < 320) {
    deep += L"\\a_folder_name_that_makes_the_path_long";
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  const fs::path longFolder(deep.substr(4));
  for (const auto& inputs : {std::vector<std::string>{"clip.mp4"}, kSequence}) {
    SCOPED_TRACE(inputs.front());
    const auto reference = ConvertIn(plain, inputs, L"out.gif");
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(ConvertIn(unicode, inputs, L"\u0432\u044b\u0445\u043e\u0434.gif"), reference);
    const auto inLong = ConvertIn(longFolder, inputs, L"out.gif");
    EXPECT_EQ(inLong, reference);
    for (const auto& input : inputs) DeleteFileW((deep + L"\\" + fs::path(input).wstring()).c_str());
    DeleteFileW((deep + L"\\out.gif").c_str());
  }
  while (deep.size() > 4 + dir.path().wstring().size()) {
    RemoveDirectoryW(deep.c_str());
    deep.resize(deep.rfind(L'\\'));
  }
}

// The Linux library's GIFs of the same inputs with the same options, made by
// scripts/windows-ci.sh with the Linux gifconv. Both platforms decode these
// to the same pixels: lossless stills, and videos whose decoders give the
// same planes (FFmpeg's, inside wine's Media Foundation too). With B-frames
// the H.264 sample times differ between the platforms (see the conversion
// test above), so that clip is compared keeping every frame; so is the clip
// with gaps, whose last frame Media Foundation ends a tick early (its times
// are rounded down), one output frame short when sampled.
struct Identity {
  const char* name;
  std::vector<std::string> inputs;
  const char* reference;
  bool keepFrames = false;
};

class HostIdentity : public ::testing::TestWithParam<Identity> {};

TEST_P(HostIdentity, SameBytesAsTheLinuxLibrary) {
  const Identity& c = GetParam();
  TempDir dir;
  const auto gif = ConvertIn(dir.path(), c.inputs, L"out.gif", c.keepFrames);
  ASSERT_FALSE(gif.empty());
  EXPECT_TRUE(gif == ReadFileBytes(Media(c.reference)));
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostIdentity,
                         ::testing::Values(Identity{"png_sequence", kSequence, "linux_sequence.gif"},
                                           Identity{"bmp", {"photo.bmp"}, "linux_bmp.gif"},
                                           Identity{"h264_mp4", {"clip_no_bframes.mp4"}, "linux_h264.gif"},
                                           Identity{"h264_bframes_mp4", {"clip.mp4"}, "linux_h264_keep.gif", true},
                                           Identity{"wmv2_wmv", {"clip.wmv"}, "linux_wmv2.gif"},
                                           Identity{"h264_variable_rate_mp4", {"vfr.mp4"}, "linux_vfr.gif"},
                                           Identity{"h264_gaps_mp4", {"gaps.mp4"}, "linux_gaps_keep.gif", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
