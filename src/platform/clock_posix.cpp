#include "platform/clock.h"

#include <time.h>

namespace platform {

bool SystemFileTime(int64_t& ticks) {
  ticks = 0;
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  int64_t seconds = static_cast<int64_t>(now.tv_sec) + kUnixEpochSince1601;
  if (seconds < 0 || seconds > INT64_MAX / kTicksPerSecond - 1) return false;
  ticks = seconds * kTicksPerSecond + now.tv_nsec / 100;
  return true;
}

bool LocalOffsetAt(int64_t unixSeconds, int32_t& offsetSeconds) {
  offsetSeconds = 0;
  // localtime_r does not look at TZ again by itself; Windows reads the current zone settings on
  // every conversion, so re-read them here too (glibc answers at once when TZ is unchanged).
  tzset();
  time_t instant = static_cast<time_t>(unixSeconds);
  if (static_cast<int64_t>(instant) != unixSeconds) return false;
  tm local{};
  if (!localtime_r(&instant, &local)) return false;
  // A local time before 1601 is no file time, so Windows cannot convert it; answer the same.
  if (unixSeconds + local.tm_gmtoff < -kUnixEpochSince1601) return false;
  offsetSeconds = static_cast<int32_t>(local.tm_gmtoff);
  return true;
}

}  // namespace platform
