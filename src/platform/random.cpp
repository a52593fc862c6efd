/*
 * Sends each request to the test source when one is set, otherwise to the system generator.
 */
#include "platform/random.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<RandomSource*> testSource{nullptr};
}  // namespace

bool RandomBytes(uint8_t* bytes, size_t size) {
  // Pairs with the release store in the setter.
  if (RandomSource* source = testSource.load(std::memory_order_acquire)) {
    return source->Fill(bytes, size);
  }
  return SystemRandomBytes(bytes, size);
}

void SetRandomSourceForTest(RandomSource* source) {
  testSource.store(source, std::memory_order_release);
}

}  // namespace platform
