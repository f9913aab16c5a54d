/*
 * Copies an environment variable into a string; unset gives nullopt, set but empty "".
 */
#include "platform/environment.h"

#include <cstdlib>

namespace gifapi::platform {

std::optional<std::string> EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace gifapi::platform
