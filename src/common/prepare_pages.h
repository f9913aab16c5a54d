#pragma once
// Making untouched heap pages writable ahead of their first write.

#include <cstddef>

namespace gifapi {

// Maps the pages of [begin, begin + bytes) writable now, contents kept. A
// buffer from calloc whose first access to a page is a read (an addition)
// otherwise takes two faults there, the second one flushing the page from
// every processor the process runs on. Where the system has no such call,
// nothing happens.
void PreparePagesForWrite(void* begin, size_t bytes) noexcept;

}  // namespace gifapi
