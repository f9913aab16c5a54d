#pragma once
// Whether the library writes its video trace lines to stdout.

namespace gifconv {

// Sets GIFAPI_TRACE for the conversions this process starts from now on.
void SetLibraryTrace(bool on);

}  // namespace gifconv
