#pragma once
// Large fresh blocks of the JSON tool (its output, the command line's input file).
#include <cstddef>

namespace tools {

// A first touch of a fresh 4 KiB page is expensive on our machines; asking for huge pages over
// a large block makes filling it an order of magnitude cheaper. Does nothing for small blocks
// or where the system has no such request.
void AdviseHugePages(void* block, size_t size);

}  // namespace tools
