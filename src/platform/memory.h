#pragma once
// Memory for large inputs and outputs. A first touch of a fresh 4 KiB page is expensive on the
// machines we measure on, so large working buffers ask for huge pages, and an input file can be
// mapped instead of copied.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/files.h"

namespace platform {

// A hint only: asks the system to back the whole 2 MiB pages inside [block, block + size) with
// huge pages. Does nothing for small blocks or where the system has no such request.
void AdviseHugePages(void* block, size_t size);

// The one owner of working memory that is not an engine result: a block for a whole input or
// output, or a reused piece buffer, mapped directly and asked for huge pages where the system
// allows it, from the heap otherwise. Move-only.
// Gives a block of LargeBlock back the way it was taken.
struct BlockRelease {
  size_t size = 0;
  bool mapped = false;
  void operator()(uint8_t* block) const;
};

class LargeBlock {
 public:
  // At least size bytes (size 0 is served); false when memory is refused. Drops the old block.
  bool Allocate(size_t size);
  // At least size bytes that begin with the first `keep` bytes of the old block; false (the old
  // block kept) when memory is refused.
  bool Grow(size_t size, size_t keep);
  // Gives the part past the first size bytes back to the system where it can (the block keeps
  // its place and its first size bytes).
  void Shrink(size_t size);
  uint8_t* Data() const { return block_.get(); }
  size_t Size() const { return block_.get_deleter().size; }

 private:
  std::unique_ptr<uint8_t[], BlockRelease> block_;
};

// A read-only view of the first bytes of an open file, mapped instead of copied: the file's
// cached pages are used as they are, with no fresh memory to fill. Should the file shrink while
// mapped, the pages past its new end read as zeros instead of ending the process, and Damaged()
// tells so; the caller then reads the file the ordinary way. One view at a time per process
// (the command line needs one). Where the system cannot map, Map answers false.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // size > 0 and at most the file's size.
  bool Map(const File& file, size_t size);
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Damaged() const;

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
