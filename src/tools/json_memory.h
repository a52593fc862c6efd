#pragma once
// The JSON tool's large-memory helpers come from the platform layer.
#include "platform/memory.h"

namespace tools {
using platform::AdviseHugePages;
using platform::MappedFile;
}  // namespace tools
