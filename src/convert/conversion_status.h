#pragma once
// The reasons both converters give, worded once.

#include <string>

#include "common/status.h"

namespace gifapi {

Status StoppedByHost();
Status CannotRead(const std::u16string& path);
Status OutputTooLarge();

}  // namespace gifapi
