#include "text/heap_buf.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace text {

void* Allocate(uint64_t size) {
  if (size == 0) size = 1;
  if (size > SIZE_MAX) return nullptr;
  void* block = std::malloc(static_cast<size_t>(size));
  // Results of many megabytes are written once, front to back: huge pages halve that time here.
  if (block) platform::AdviseHugePages(block, static_cast<size_t>(size));
  return block;
}

void Release(void* block) { std::free(block); }

HeapBuf HeapBuf::NewBytes(int64_t length) {
  if (length < 0 || length > INT32_MAX) return HeapBuf();
  void* block = Allocate(static_cast<uint64_t>(length) + 1);
  if (!block) return HeapBuf();
  static_cast<uint8_t*>(block)[length] = 0;
  return HeapBuf(block, static_cast<int32_t>(length));
}

HeapBuf HeapBuf::NewWide(int64_t length) {
  if (length < 0 || length > INT32_MAX) return HeapBuf();
  void* block = Allocate((static_cast<uint64_t>(length) + 1) * 2);
  if (!block) return HeapBuf();
  static_cast<char16_t*>(block)[length] = 0;
  return HeapBuf(block, static_cast<int32_t>(length));
}

HeapBuf HeapBuf::CopyBytes(const void* bytes, int64_t length) {
  HeapBuf buf = NewBytes(length);
  if (!buf.IsNull() && length > 0) std::memcpy(buf.Data(), bytes, static_cast<size_t>(length));
  return buf;
}

void HeapBuf::SetByteLength(int32_t length) {
  length_ = length;
  if (data_) Bytes()[length] = 0;
}

void HeapBuf::SetWideLength(int32_t length) {
  length_ = length;
  if (data_) Wide()[length] = 0;
}

}  // namespace text
