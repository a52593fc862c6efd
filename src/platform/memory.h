#pragma once
// Memory hints. A first touch of a fresh 4 KiB page is expensive on the machines we measure on;
// large working buffers ask for huge pages instead.
#include <cstddef>

namespace platform {

// A hint only: asks the system to back the whole 2 MiB pages inside [block, block + size) with
// huge pages. Does nothing for small blocks or where the system has no such request.
void AdviseHugePages(void* block, size_t size);

}  // namespace platform
