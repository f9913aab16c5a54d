#pragma once
// How many threads gifconv gives a conversion.

#include <cstdint>

namespace gifconv {

// The number of processors, at least 1.
int32_t ProcessorCount();

}  // namespace gifconv
