#pragma once
// Growable heap byte buffer with an optional ceiling (the JSON engine's output).
#include <cstdint>

namespace text {

struct GrowBuf {
  uint8_t* data = nullptr;  // heap block (Allocate/Release); the owner allocates the first one
  int32_t length = 0;
  int32_t capacity = 0;
  int32_t limit = 0;  // 0 or less: no ceiling
  bool failed = false;
};

// Appends count bytes; once the buffer has failed, every later append fails.
bool GrowBufAppend(GrowBuf& buf, const void* source, int64_t count);

}  // namespace text
