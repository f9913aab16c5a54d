#pragma once
// Keeps the library's trace lines off stdout while a conversion runs.

namespace gifconv {

class StdoutSilencer {
 public:
  explicit StdoutSilencer(bool active);
  ~StdoutSilencer();
  StdoutSilencer(const StdoutSilencer&) = delete;
  StdoutSilencer& operator=(const StdoutSilencer&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace gifconv
