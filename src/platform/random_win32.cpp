/*
 * Fills the buffer from the system-preferred generator, piece by piece.
 */
#include <windows.h>
#include <bcrypt.h>

#include "platform/random.h"

namespace platform {

bool SystemRandomBytes(uint8_t* bytes, size_t size) {
  while (size > 0) {
    // The call takes a 32-bit length, so size is capped before the cast.
    ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace platform
