#pragma once
// Passes gifconv's --threads to the library, which reads GIFAPI_THREADS when
// a conversion starts.

#include <cstdint>
#include <optional>

namespace gifconv {

// The number of processors, at least 1.
int32_t ProcessorCount();

// Sets GIFAPI_THREADS to `threads`, or to ProcessorCount() when unset.
void SetLibraryThreads(std::optional<int32_t> threads);

}  // namespace gifconv
