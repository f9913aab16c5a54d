#pragma once
// One histogram for several palette searches.

#include "quant/histogram.h"

namespace gifapi {

// A search reorders the histogram's items and raises their working weights;
// this makes the histogram again as MakeGridHistogram made it, so that the
// next search gives the palette a fresh histogram would.
void RestoreGridHistogram(GridHistogram& histogram);

}  // namespace gifapi
