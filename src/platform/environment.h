#pragma once
// The switches a host sets in the process environment.

#include <optional>
#include <string>

namespace gifapi::platform {

// The variable's value as the host set it, nothing when it is unset.
std::optional<std::string> EnvironmentValue(const char* name);

}  // namespace gifapi::platform
