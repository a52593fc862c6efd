#pragma once
// The system clock and the machine's time-zone rules, behind one seam so that tests can fix "now"
// (or make the clock fail) and choose the zone through TZ.
#include <cstdint>

namespace platform {

// File time: 100 ns intervals since 1601-01-01 00:00:00 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
// Seconds from the file-time origin to the Unix epoch.
constexpr int64_t kUnixEpochSince1601 = 11'644'473'600;

// The current UTC time as a file time; false when the clock cannot be read or lies before 1601.
// Any thread.
bool CurrentFileTime(int64_t& ticks);

// The backend's clock, without the seam below.
bool SystemFileTime(int64_t& ticks);

// Local time minus UTC in seconds at the instant given in Unix seconds, by the system's zone rules
// as they applied at that instant (daylight saving included; TZ honoured and re-read on each call).
// False when the system cannot convert the instant or the local time lies before 1601. Any thread.
bool LocalOffsetAt(int64_t unixSeconds, int32_t& offsetSeconds);

// Test seam: while a source is set, CurrentFileTime answers through it (it may fail). Null restores
// the system clock.
using ClockSource = bool (*)(int64_t& ticks);
void SetClockForTest(ClockSource source);

}  // namespace platform
