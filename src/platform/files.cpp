// The portable part of the file seam.
#include "platform/files.h"

namespace platform {

size_t ReadFull(File& file, void* buffer, size_t size, bool& failed) {
  failed = false;
  size_t got = 0;
  while (got < size) {
    const int64_t n = ReadSome(file, static_cast<char*>(buffer) + got, size - got);
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace platform
