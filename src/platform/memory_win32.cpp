#include "platform/memory.h"

namespace platform {

// Large pages on Windows need a privilege that ordinary users lack; nothing to ask for.
void AdviseHugePages(void*, size_t) {}

}  // namespace platform
