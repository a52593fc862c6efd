#include "text/heap_buf.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

namespace {

constexpr uint64_t kReusedFrom = uint64_t{1} << 20;
// A kept block is served to requests of at least a quarter of its size.
constexpr uint64_t kReusedSpread = 4;
constexpr int kLentSlots = 4;

// The blocks AllocateReused handed out (and their sizes), and the one kept after release.
struct Reuse {
  std::mutex lock;
  std::atomic<int> lent{0};
  void* lentBlock[kLentSlots] = {};
  uint64_t lentSize[kLentSlots] = {};
  void* kept = nullptr;
  uint64_t keptSize = 0;
};

Reuse& Shared() {
  static Reuse* reuse = new Reuse;  // never destroyed: results may be released at exit
  return *reuse;
}

}  // namespace

void* AllocateReused(uint64_t size) {
  if (size < kReusedFrom) return Allocate(size);
  Reuse& r = Shared();
  void* block = nullptr;
  void* drop = nullptr;
  uint64_t blockSize = size;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.kept && r.keptSize >= size && r.keptSize / kReusedSpread <= size) {
      block = r.kept;
      blockSize = r.keptSize;
    } else {
      drop = r.kept;
    }
    r.kept = nullptr;
    r.keptSize = 0;
  }
  std::free(drop);
  if (!block) block = Allocate(size);
  if (!block) return nullptr;
  std::lock_guard<std::mutex> hold(r.lock);
  for (int i = 0; i < kLentSlots; ++i) {
    if (!r.lentBlock[i]) {
      r.lentBlock[i] = block;
      r.lentSize[i] = blockSize;
      r.lent.fetch_add(1, std::memory_order_relaxed);
      break;
    }
  }
  // With every slot taken the block is released as any other.
  return block;
}

void Release(void* block) {
  if (!block) return;
  Reuse& r = Shared();
  if (r.lent.load(std::memory_order_relaxed) > 0) {
    void* drop = block;
    {
      std::lock_guard<std::mutex> hold(r.lock);
      for (int i = 0; i < kLentSlots; ++i) {
        if (r.lentBlock[i] != block) continue;
        drop = r.kept;
        r.kept = block;
        r.keptSize = r.lentSize[i];
        r.lentBlock[i] = nullptr;
        r.lent.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
    }
    std::free(drop);
    return;
  }
  std::free(block);
}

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
