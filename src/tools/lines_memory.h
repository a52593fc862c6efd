#pragma once
// Working memory and worker threads of the line engines. Large arrays are asked for huge pages:
// on this class of machine the first touch of a fresh 4 KiB page costs more than the sorting.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/memory.h"
#include "text/parallel.h"

namespace tools::lines_detail {

// One internal array of trivially copyable elements (no constructors run) in a LargeBlock.
template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // False when memory is refused (or the size overflows); the array is then empty.
  bool Allocate(size_t count) {
    count_ = 0;
    if (count > SIZE_MAX / sizeof(T) || !block_.Allocate(count * sizeof(T))) return false;
    count_ = count;
    return true;
  }
  // Gives the tail back to the system where it can.
  void Shrink(size_t count) {
    if (count >= count_) return;
    block_.Shrink(count * sizeof(T));
    count_ = count;
  }
  void Reset() {
    block_ = platform::LargeBlock();
    count_ = 0;
  }
  void Swap(Array& other) {
    std::swap(block_, other.block_);
    std::swap(count_, other.count_);
  }

  T* Data() const { return reinterpret_cast<T*>(block_.Data()); }
  size_t Count() const { return count_; }
  T& operator[](size_t i) const { return Data()[i]; }

 private:
  platform::LargeBlock block_;
  size_t count_ = 0;
};

// Number of workers for a job of the given size: one below about a megabyte, else one per
// processor, at most eight.
inline int WorkerCount(size_t bytes) { return bytes < (size_t{1} << 20) ? 1 : text::WorkerCount(bytes, 1); }

using text::kMaxWorkers;
using text::RunParts;

// The bounds of part `part` when `count` items are cut into `parts` nearly equal pieces.
inline size_t PartBegin(size_t count, int parts, int part) {
  return static_cast<size_t>(static_cast<uint64_t>(count) * static_cast<uint64_t>(part) /
                             static_cast<uint64_t>(parts));
}

}  // namespace tools::lines_detail
