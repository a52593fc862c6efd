#pragma once
// Timestamp tool: Unix seconds or milliseconds <-> calendar dates, with the local time and UTC
// offset of this machine at that instant.
#include <cstdint>
#include <string_view>

#include "frontend/cli_options.h"
#include "frontend/reply.h"
#include "text/err_buf.h"

namespace tools {

// A calendar time laid out like the Windows SYSTEMTIME (day of week: 0 is Sunday).
struct CalendarTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
};

constexpr int32_t kTsUnitSeconds = 0;
constexpr int32_t kTsUnitMillis = 1;
// Unit modes of the front ends: 0 seconds, 1 milliseconds, anything else automatic, which both
// front ends write as kTsUnitAuto (the command line's options default to it).
constexpr int kTsUnitAuto = -1;
constexpr int kTsUnitAutoCli = kTsUnitAuto;

constexpr int32_t kTsTextCapacity = 64;
constexpr int32_t kTsOffsetCapacity = 16;

struct TsResult {
  int64_t value = 0;       // in the result unit
  int32_t unit = 0;        // 0 seconds, 1 milliseconds
  bool fromNumber = false; // read as a number or "now"; shown as "autoUnit"
  CalendarTime utc;
  CalendarTime local;
  int32_t offset = 0;      // local minus UTC, whole minutes
  char16_t utcText[kTsTextCapacity] = {};
  char16_t localText[kTsTextCapacity] = {};
  char16_t isoText[kTsTextCapacity] = {};
  char16_t offsetText[kTsOffsetCapacity] = {};
};

// Converts a number or a date text (empty: now). The pattern (empty: none) reads the date text and
// writes the UTC and local texts. A fraction under a forced unit keeps its meaning: seconds with
// a fraction give milliseconds, and milliseconds drop their fraction (below the resolution).
bool TsConvert(std::u16string_view input, std::u16string_view pattern, TsResult& result,
               text::ErrBuf err, int unitMode);

// The current time in whole Unix seconds.
bool TsNow(int64_t& value, text::ErrBuf err);

// "[-]digits[.digits]": a fraction always yields milliseconds; otherwise more than 10 digits mean
// milliseconds. Fails on anything else or an integer part above 2^63 - 1; a fractional value
// whose milliseconds do not fit in 64 bits saturates (and is refused by the range check later).
bool ReadTimestampNumber(std::u16string_view text, bool& hasFraction, int32_t& unit,
                         int64_t& value);

// Unix value in the unit to a UTC calendar time, within 1601-01-01 .. 9999-12-31 23:59:59.999.
bool UnixToSystemTime(int64_t value, int32_t unit, CalendarTime& out, text::ErrBuf err);

// A date text with an optional trailing zone designator, read by the pattern (empty: the built-in
// list), to a UTC calendar time.
bool ReadDateText(std::u16string_view text, std::u16string_view pattern, CalendarTime& utc,
                  text::ErrBuf err);

// Form check of text against pattern; fills year, month, day, hour, minute, second, millisecond.
bool MatchDateFormat(std::u16string_view text, std::u16string_view pattern, CalendarTime& out);

// Writes time by pattern (empty: "%Y-%m-%d %H:%M:%S") into dest, terminated.
bool FormatDateTime(const CalendarTime& time, std::u16string_view pattern, char16_t* dest,
                    int32_t capacity, text::ErrBuf err);

// "+08:00" / "-05:30", cut to capacity - 1 units.
void FormatUtcOffset(int32_t minutes, char16_t* dest, int32_t capacity);

// SYSTEMTIME <-> FILETIME as Windows converts them: years 1601..30827, real days only.
bool CalendarToFileTime(const CalendarTime& time, int64_t& ticks);
bool FileTimeToCalendar(int64_t ticks, CalendarTime& out);

// Front ends.
int RunTsCommand(const frontend::CliOptions& options);
int32_t PageTs(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace tools
