#pragma once
// The reasons a conversion refuses its edits, worded once.

#include <cstdint>
#include <string>

#include "common/edit_options.h"
#include "common/status.h"

namespace gifapi {

// Ok when the edits can be used on a video (or on still images), judged
// without the inputs: a crop with both sides, an end after the start, not
// both an end and a duration, no trim of still images.
Status CheckEdits(const EditOptions& edit, bool video);
// Where the span ends, in milliseconds; 0 for the video's end.
int64_t EndMs(const EditOptions& edit);
// The crop, when it does not lie inside the width x height picture of
// `what` ("the video", "image.png").
Status CropOutside(const CropRect& crop, int64_t width, int64_t height, const std::string& what);
// The start lies at or past the end of the video.
Status StartPastEnd(int64_t startMs, int64_t videoMs);
// Seconds with their milliseconds, as the message shows a time: "12.5 s".
std::string SecondsText(int64_t ms);

}  // namespace gifapi
