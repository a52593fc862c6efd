#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

namespace platform {

// Large pages on Windows need a privilege that ordinary users lack; nothing to ask for.
void AdviseHugePages(void*, size_t) {}

void BlockRelease::operator()(uint8_t* block) const { std::free(block); }

bool LargeBlock::Allocate(size_t size) {
  block_.reset();
  return Grow(size, 0);
}

void LargeBlock::Shrink(size_t size) {
  if (!block_ || size >= Size()) return;
  if (void* smaller = std::realloc(block_.get(), size ? size : 1)) {
    block_.release();
    block_ = std::unique_ptr<uint8_t[], BlockRelease>(static_cast<uint8_t*>(smaller), BlockRelease{size ? size : 1, false});
  }
}

bool LargeBlock::Grow(size_t size, size_t keep) {
  auto* fresh = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!fresh) return false;
  if (keep > 0 && block_) std::memcpy(fresh, block_.get(), keep < Size() ? keep : Size());
  block_ = std::unique_ptr<uint8_t[], BlockRelease>(fresh, BlockRelease{size ? size : 1, false});
  return true;
}

// Without a guard against a file that shrinks while mapped, Windows reads files instead.
bool MappedFile::Map(const File&, size_t) { return false; }
MappedFile::~MappedFile() = default;
bool MappedFile::Damaged() const { return false; }

}  // namespace platform
