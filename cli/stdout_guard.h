#pragma once
// Keeps the library's trace lines off stdout while a conversion runs.

namespace gifconv {

class StdoutSilencer {
 public:
  // When active, standard output goes to the null device, or with
  // `toStderr` to standard error, until the object goes.
  explicit StdoutSilencer(bool active, bool toStderr = false);
  ~StdoutSilencer();
  StdoutSilencer(const StdoutSilencer&) = delete;
  StdoutSilencer& operator=(const StdoutSilencer&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace gifconv
