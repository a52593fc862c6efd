#include "platform/memory.h"

#include <cstdlib>

namespace platform {

// Large pages on Windows need a privilege that ordinary users lack; nothing to ask for.
void AdviseHugePages(void*, size_t) {}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(false) {
  other.data_ = nullptr;
  other.size_ = 0;
}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

void LargeBlock::Free() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
}

bool LargeBlock::Allocate(size_t size) {
  Free();
  data_ = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  size_ = size;
  return data_ != nullptr;
}

// Without a guard against a file that shrinks while mapped, Windows reads files instead.
bool MappedFile::Map(const File&, size_t) { return false; }
MappedFile::~MappedFile() = default;
bool MappedFile::Damaged() const { return false; }

}  // namespace platform
