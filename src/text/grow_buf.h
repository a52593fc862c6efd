#pragma once
// Growable heap byte buffer with an optional ceiling (the JSON engine's output), and the owner
// every growable heap block of the tools is kept in.
#include <cstdint>

#include "text/heap_buf.h"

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
// Room for count more bytes, grown by the append's rule (doubling, ceiling, failure).
bool GrowBufReserve(GrowBuf& buf, int64_t count);

// Owner of one GrowBuf's block: released unless handed over as a result.
struct GrowBlock {
  GrowBuf buf;

  GrowBlock() = default;
  GrowBlock(const GrowBlock&) = delete;
  GrowBlock& operator=(const GrowBlock&) = delete;
  ~GrowBlock() { Release(buf.data); }

  // The first block; false when the heap refuses it.
  bool Start(int64_t capacity);
  bool Reserve(int64_t count) { return buf.capacity - buf.length >= count || GrowBufReserve(buf, count); }
  uint8_t* End() const { return buf.data + buf.length; }
  void Advance(int64_t count) { buf.length += static_cast<int32_t>(count); }
  // The bytes as a result; needs room for the terminator (Reserve(1)).
  HeapBuf Finish();
};

}  // namespace text
