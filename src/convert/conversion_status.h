#pragma once
// The reasons both converters give, worded once.

#include <cstdint>
#include <string>

#include "common/status.h"

namespace gifapi {

Status StoppedByHost();
Status CannotRead(const std::u16string& path);
Status OutputTooLarge();
// Ok unless `mode` is an area filter and scaling the `what` picture of
// width x height to outWidth x outHeight would enlarge it on either side:
// the area filter only reduces, and would leave the frame blank.
Status AreaFilterFits(int32_t mode, int64_t width, int64_t height, int64_t outWidth, int64_t outHeight,
                      const std::string& what);

}  // namespace gifapi
