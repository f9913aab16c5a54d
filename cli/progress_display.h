#pragma once
// Progress of a conversion on stderr: a bar on a terminal, plain lines
// otherwise, nothing when quiet.

#include <chrono>
#include <cstdint>
#include <string>

namespace gifconv {

class ProgressDisplay {
 public:
  enum class Mode { Quiet, Bar, Lines };
  ProgressDisplay(Mode mode, bool video);

  // One checkpoint of the library.
  void Update(int32_t step, int32_t totalStep, int32_t progress, int32_t total);
  // Ends the display after the conversion.
  void Finish(bool succeeded);

 private:
  std::string StageName(int32_t step) const;
  std::string Elapsed() const;
  void DrawBar(int32_t progress, int32_t total);

  Mode mode_;
  bool video_;
  int32_t step_ = -1;
  int lastPercent_ = -1;
  bool lineOpen_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastLine_;
};

}  // namespace gifconv
