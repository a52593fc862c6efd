#pragma once
// Large inputs and outputs of the JSON tool: the command line's input file and the output block.
#include <cstddef>
#include <cstdint>

namespace tools {

// A first touch of a fresh 4 KiB page is expensive on our machines; asking for huge pages over
// a large block makes filling it an order of magnitude cheaper. Does nothing for small blocks
// or where the system has no such request.
void AdviseHugePages(void* block, size_t size);

// A read-only view of the first bytes of an open file, mapped instead of copied: the file's
// cached pages are used as they are, with no fresh memory to fill. Should the file shrink
// while mapped, the pages past its new end read as zeros instead of ending the process, and
// Damaged() tells so; the caller then reads the file the ordinary way. One view at a time per
// process (the command line needs one).
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // nativeFile is platform::File::Native(). False when the system cannot map it (the caller
  // reads the file instead). size > 0.
  bool Map(intptr_t nativeFile, size_t size);
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Damaged() const;

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tools
