/*
 * Grows a byte buffer by doubling and hands it over as an owned block. A failure is sticky: once
 * failed is set, later reserves and appends return false. Start comes first and Finish last.
 */
#include "text/grow_buf.h"

#include <cstdlib>
#include <cstring>

namespace text {

bool GrowBufAppend(GrowBuf& buf, const void* source, int64_t count) {
  if (count <= 0 || !source) return !buf.failed;
  if (!GrowBufReserve(buf, count)) return false;
  std::memcpy(buf.data + buf.length, source, static_cast<size_t>(count));
  buf.length += static_cast<int32_t>(count);
  return true;
}

bool GrowBufReserve(GrowBuf& buf, int64_t count) {
  if (buf.failed) return false;
  int64_t needed = static_cast<int64_t>(buf.length) + count;
  if (needed > buf.capacity) {
    if (buf.limit > 0 && needed > buf.limit) {
      buf.failed = true;
      return false;
    }
    int64_t size = buf.capacity > 0 ? buf.capacity : 8;
    while (size < needed) {
      if (size > 0x3FFFFFFF) {
        buf.failed = true;
        return false;
      }
      size *= 2;
    }
    // Doubling may overshoot the limit, but needed was checked against it: with limit 100,
    // capacity 64 and needed 70, 128 is cut to 100.
    if (buf.limit > 0 && size > buf.limit) size = buf.limit;
    if (size > INT32_MAX) size = INT32_MAX;
    void* block = std::realloc(buf.data, static_cast<size_t>(size));
    // The old block, its length and its capacity stay valid here.
    if (!block) {
      buf.failed = true;
      return false;
    }
    buf.data = static_cast<uint8_t*>(block);
    buf.capacity = static_cast<int32_t>(size);
  }
  return true;
}

bool GrowBlock::Start(int64_t capacity) {
  buf.data = static_cast<uint8_t*>(Allocate(static_cast<uint64_t>(capacity)));
  buf.capacity = buf.data ? static_cast<int32_t>(capacity) : 0;
  return buf.data != nullptr;
}

HeapBuf GrowBlock::Finish() {
  // The terminator takes the byte after the text, so length must be below capacity.
  buf.data[buf.length] = 0;
  HeapBuf result(buf.data, buf.length);
  buf.data = nullptr;
  buf.length = buf.capacity = 0;
  return result;
}

}  // namespace text
