/*
 * Reads the Windows clock and derives the zone offset by converting one instant to local time and
 * subtracting, going through SYSTEMTIME because the zone call requires it.
 */
#include <windows.h>

#include "platform/clock.h"

namespace platform {

namespace {

bool ToSystemTime(int64_t ticks, SYSTEMTIME& st) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return FileTimeToSystemTime(&ft, &st) != 0;
}

bool ToTicks(const SYSTEMTIME& st, int64_t& ticks) {
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return false;
  ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return true;
}
}  // namespace

bool SystemFileTime(int64_t& ticks) {
  ticks = 0;
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return ticks >= 0;
}

bool LocalOffsetAt(int64_t unixSeconds, int32_t& offsetSeconds) {
  offsetSeconds = 0;
  // Keeps the sum and product below within int64_t and the tick count from going negative.
  if (unixSeconds < -kUnixEpochSince1601 || unixSeconds > INT64_MAX / kTicksPerSecond - kUnixEpochSince1601) {
    return false;
  }
  int64_t ticks = (unixSeconds + kUnixEpochSince1601) * kTicksPerSecond;
  SYSTEMTIME utc, local;
  int64_t localTicks = 0;
  if (!ToSystemTime(ticks, utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !ToTicks(local, localTicks)) {
    return false;
  }
  // ticks is a whole number of seconds, so the millisecond precision of SYSTEMTIME loses nothing.
  // At UTC+1 the difference of 36,000,000,000 ticks gives 3600.
  offsetSeconds = static_cast<int32_t>((localTicks - ticks) / kTicksPerSecond);
  return true;
}

}  // namespace platform
