#pragma once
// Engine results: heap memory with a signed 32-bit length, always followed by one terminator.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

// Heap allocation as the engines use it: a request of 0 is served as 1 byte; no zeroing.
void* Allocate(uint64_t size);
// Accepts null.
void Release(void* block);
// Allocate for a result of a megabyte or more that is written front to back and usually released
// before the next one (a tool run again on a similar text): once released, the block is kept for
// the next such request, whose writes then find its pages mapped instead of faulting in fresh,
// zeroed ones. One block is kept at most, and a request it cannot serve frees it first, so peak
// memory does not grow. The block must not be reallocated.
void* AllocateReused(uint64_t size);

// Move-only owner of one result block. Narrow results count bytes and end with one zero byte;
// wide results count UTF-16 units and end with one zero unit.
class HeapBuf {
 public:
  HeapBuf() = default;
  HeapBuf(void* block, int32_t length) : data_(block), length_(length) {}
  HeapBuf(HeapBuf&& other) noexcept : data_(other.data_), length_(other.length_) {
    other.data_ = nullptr;
    other.length_ = 0;
  }
  HeapBuf& operator=(HeapBuf&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = other.data_;
      length_ = other.length_;
      other.data_ = nullptr;
      other.length_ = 0;
    }
    return *this;
  }
  HeapBuf(const HeapBuf&) = delete;
  HeapBuf& operator=(const HeapBuf&) = delete;
  ~HeapBuf() { Reset(); }

  // Frees the block; the handle becomes null with length 0 (the cleared out-parameter).
  void Reset() {
    Release(data_);
    data_ = nullptr;
    length_ = 0;
  }
  // Hands the block to the caller, who must Release it.
  void* Detach() {
    void* block = data_;
    data_ = nullptr;
    length_ = 0;
    return block;
  }

  void* Data() const { return data_; }
  uint8_t* Bytes() const { return static_cast<uint8_t*>(data_); }
  char16_t* Wide() const { return static_cast<char16_t*>(data_); }
  int32_t Length() const { return length_; }
  bool IsNull() const { return data_ == nullptr; }
  std::string_view AsBytes() const {
    return data_ ? std::string_view(static_cast<const char*>(data_), static_cast<size_t>(length_))
                 : std::string_view();
  }
  std::u16string_view AsWide() const {
    return data_ ? std::u16string_view(Wide(), static_cast<size_t>(length_))
                 : std::u16string_view();
  }

  // Allocates length + 1 bytes and terminates them; null handle on failure.
  static HeapBuf NewBytes(int64_t length);
  // Allocates (length + 1) UTF-16 units and terminates them; null handle on failure.
  static HeapBuf NewWide(int64_t length);
  // Copies bytes into a new terminated block.
  static HeapBuf CopyBytes(const void* bytes, int64_t length);
  // Shrinks the counted length (the block keeps its size) and re-terminates.
  void SetByteLength(int32_t length);
  void SetWideLength(int32_t length);

 private:
  void* data_ = nullptr;
  int32_t length_ = 0;
};

}  // namespace text
