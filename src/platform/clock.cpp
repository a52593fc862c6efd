/*
 * Picks the time source through one atomic pointer, loaded once per call so that a concurrent
 * SetClockForTest cannot null it between test and use.
 */
#include "platform/clock.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<ClockSource> testClock{nullptr};
}  // namespace

bool CurrentFileTime(int64_t& ticks) {
  ticks = 0;
  if (ClockSource source = testClock.load(std::memory_order_acquire)) return source(ticks);
  return SystemFileTime(ticks);
}

void SetClockForTest(ClockSource source) { testClock.store(source, std::memory_order_release); }

}  // namespace platform
