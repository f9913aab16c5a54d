// gifconv.exe's entry point: the wide-character command line, handed to the
// portable program (main.cpp, compiled as GifconvMain) as UTF-8, which is how
// std::filesystem takes narrow strings here.

#include <windows.h>

#include <string>
#include <vector>

int GifconvMain(int argc, char** argv);

namespace {

std::string ToUtf8(const wchar_t* text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(ToUtf8(argv[i]));
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return GifconvMain(argc, pointers.data());
}
