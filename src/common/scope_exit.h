#pragma once

#include <utility>

namespace gifapi {

// Runs its action when the scope ends, by return or by exception: the one way
// the drivers tie their clean-up to every exit.
template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { action_(); }

 private:
  Action action_;
};

}  // namespace gifapi
