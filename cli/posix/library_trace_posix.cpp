/*
 * Sets GIFAPI_TRACE to 1 or 0 for this process, replacing an inherited value.
 */
#include <stdlib.h>

#include "library_trace.h"

namespace gifconv {

void SetLibraryTrace(bool on) { ::setenv("GIFAPI_TRACE", on ? "1" : "0", 1); }

}  // namespace gifconv
