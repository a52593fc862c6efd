#include <sys/random.h>

#include <cerrno>

#include "platform/random.h"

namespace platform {

bool SystemRandomBytes(uint8_t* bytes, size_t size) {
  // Requests of up to 256 bytes are answered whole once the pool is ready; the loop covers
  // signals and larger requests.
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(bytes + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
