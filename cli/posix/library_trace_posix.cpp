#include "library_trace.h"

#include <stdlib.h>

namespace gifconv {

void SetLibraryTrace(bool on) { ::setenv("GIFAPI_TRACE", on ? "1" : "0", 1); }

}  // namespace gifconv
