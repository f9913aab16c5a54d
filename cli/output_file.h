#pragma once
// The GIF is written to a temporary file beside the output and moved into
// place only when the conversion succeeds, so a failed or stopped conversion
// neither leaves a partial GIF behind nor destroys an existing file. Making
// and committing the file are the platform's (posix/, win/).

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace gifconv {

class PendingOutput {
 public:
  explicit PendingOutput(std::filesystem::path finalPath) : final_(std::move(finalPath)) {}
  // Removes the temporary file unless committed.
  ~PendingOutput() {
    if (!committed_ && !temporary_.empty()) {
      std::error_code ec;
      std::filesystem::remove(temporary_, ec);
    }
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // False when no temporary file can be made in the output's folder.
  bool Create(std::string& error);
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // Moves the finished file into place with the usual permissions.
  bool Commit(std::string& error);

 private:
  std::filesystem::path final_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

}  // namespace gifconv
