#pragma once
// Working memory and worker threads of the line engines. Large arrays are asked for huge pages:
// on this class of machine the first touch of a fresh 4 KiB page costs more than the sorting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "platform/memory.h"
#include "text/parallel.h"

namespace tools::lines_detail {

// Owner of one internal array of trivially copyable elements (no constructors run).
template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { Reset(); }

  // False when the heap refuses the block (or the size overflows).
  bool Allocate(size_t count) {
    Reset();
    if (count > SIZE_MAX / sizeof(T)) return false;
    size_t bytes = count * sizeof(T);
    data_ = static_cast<T*>(std::malloc(bytes ? bytes : 1));
    if (!data_) return false;
    platform::AdviseHugePages(data_, bytes);
    count_ = count;
    return true;
  }
  // Gives the tail back to the system; keeps the block if the heap will not shrink it.
  void Shrink(size_t count) {
    if (!data_ || count >= count_) return;
    void* smaller = std::realloc(data_, count ? count * sizeof(T) : 1);
    if (smaller) data_ = static_cast<T*>(smaller);
    count_ = count;
  }
  void Reset() {
    std::free(data_);
    data_ = nullptr;
    count_ = 0;
  }
  void Swap(Array& other) {
    std::swap(data_, other.data_);
    std::swap(count_, other.count_);
  }

  T* Data() const { return data_; }
  size_t Count() const { return count_; }
  T& operator[](size_t i) const { return data_[i]; }

 private:
  T* data_ = nullptr;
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
