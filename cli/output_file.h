#pragma once
// Where the GIF goes. It is written to a temporary file and reaches the
// output only when the conversion succeeds, so a failed or stopped
// conversion neither leaves a partial GIF behind nor destroys an existing
// file. A regular output (also one reached through symbolic links, which
// stay) gets the temporary file beside it and a rename; standard output
// ("-"), a FIFO or a device gets the finished bytes copied to it, from a
// temporary file in the system's temporary folder. Making and committing
// the file are the platform's (posix/, win/).

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace gifconv {

class PendingOutput {
 public:
  // "-" names standard output.
  explicit PendingOutput(std::filesystem::path requested) : requested_(std::move(requested)) {}
  // Removes the temporary file unless committed.
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Finds the real target and makes the temporary file. A link another user
  // made in a sticky folder others may write (/tmp) is not followed unless
  // the folder is that user's: the rule of the kernel's protected links. False with a
  // message when the output cannot be one (a folder, a socket) or no
  // temporary file can be made; `usage` then tells whether the request
  // itself is at fault (exit 2) rather than the system (exit 1).
  bool Create(std::string& error, bool& usage);
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // The path the library writes the GIF to: on Linux the temporary file's
  // own descriptor (/proc/self/fd/N), which reaches the file made here even
  // when someone who may write in the folder puts another under its name.
  std::filesystem::path writePath() const;
  // The file the GIF will be, after links; empty for standard output.
  const std::filesystem::path& target() const { return target_; }
  // Moves or copies the finished file into place with the permissions of the
  // file it replaces (a new file's usual ones when there is none).
  // A wait for a FIFO's reader gives up when the user asks to stop.
  bool Commit(std::string& error);

 private:
  std::filesystem::path requested_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool copy_ = false;  // standard output, FIFO or device: the bytes are copied
  bool committed_ = false;
  int descriptor_ = -1;  // the temporary file's, where the platform keeps one open
};

// What a failed write of the system's `error` code says to the user.
inline std::string WriteFailureText(int error) {
  if (error == ENOSPC) return "no space left on the device";
  return std::strerror(error);
}

}  // namespace gifconv
