#include <windows.h>
#include <bcrypt.h>

#include <atomic>

#include "platform/random.h"

namespace platform {

namespace {
std::atomic<RandomSource*> testSource{nullptr};
}  // namespace

bool RandomBytes(uint8_t* bytes, size_t size) {
  if (RandomSource* source = testSource.load(std::memory_order_acquire)) {
    return source->Fill(bytes, size);
  }
  while (size > 0) {
    ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    bytes += chunk;
    size -= chunk;
  }
  return true;
}

void SetRandomSourceForTest(RandomSource* source) {
  testSource.store(source, std::memory_order_release);
}

}  // namespace platform
