#pragma once
// The operating system's cryptographic generator (getrandom on Linux, BCryptGenRandom on
// Windows). Nothing is seeded, cached or read ahead: every call asks the system.
#include <cstddef>
#include <cstdint>

namespace platform {

// Fills size bytes; false when the generator reports failure. Any thread.
bool RandomBytes(uint8_t* bytes, size_t size);

// The backend's generator, without the seam below.
bool SystemRandomBytes(uint8_t* bytes, size_t size);

// Test seam: while a source is set, every request is answered by it instead of the system. Fill
// may be called from several threads at once.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual bool Fill(uint8_t* bytes, size_t size) = 0;
};
// Null restores the system generator. The source must outlive its use.
void SetRandomSourceForTest(RandomSource* source);

}  // namespace platform
