#pragma once
// The library picks its converter by the first input's extension, written
// exactly as it knows them. An input named as cameras write it (IMG_1.JPG,
// clip.MOV) is handed over as a link with the library's own extension, in a
// private folder under the temporary folder (a copy where no link can be
// made); the folder goes when the object does.

#include <filesystem>
#include <string>

namespace gifconv {

class LibraryNames {
 public:
  LibraryNames() = default;
  ~LibraryNames();
  LibraryNames(const LibraryNames&) = delete;
  LibraryNames& operator=(const LibraryNames&) = delete;

  // The path to give the library for `input`: the input itself when its
  // extension is already the library's, else a link named for the library.
  // False (with `error` set) when no link or copy could be made.
  bool NameFor(const std::filesystem::path& input, std::filesystem::path& name, std::string& error);

 private:
  bool MakeFolder(std::string& error);
  std::filesystem::path folder_;
  int count_ = 0;
};

}  // namespace gifconv
