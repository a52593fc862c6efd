/*
 * Tests the timestamp engine from the whole conversion down to its parts. TsConvert takes a
 * number, a date text or nothing, and the rows follow that choice through unit detection, range
 * checks, the UTC, local and ISO texts and the error messages. The functions that read numbers,
 * match patterns, format and do calendar arithmetic are then tested alone, the last against the C
 * library. Zone and clock are shared by the whole process, so tests set them through scoped
 * objects that live as long as the calls need them.
 */
#include "tools/timestamp.h"

#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "harness/test_util.h"
#include "platform/clock.h"
#include "text/err_buf.h"
#include "text/utf8.h"

namespace {

using tools::CalendarTime;
using tools::TsResult;

// Comparing in UTF-8 lets a failed check print readable text.
std::string U8(std::u16string_view s) { return text::Utf16ToUtf8(s); }
std::u16string U16(const std::string& s) { return text::Utf8ToUtf16Lenient(s); }

using harness::ScopedTz;

// A fixed "now" for the clock seam.
int64_t fixedTicks = 0;
// The clock hook gets a plain function, which carries no state of its own, so ScopedClock passes
// its values through these two globals.
bool fixedClockOk = true;
// Delivers the ticks even when it reports failure, so callers must go by the return value: the
// failing row of the TsNow test expects 0 although a valid time was written.
bool FixedClock(int64_t& ticks) {
  ticks = fixedTicks;
  return fixedClockOk;
}
// The extra 1234567 ticks are about 0.12 s. With -1 the clock thus stands near -0.88 s, where
// rounding down gives -1 and cutting toward zero would give 0. The globals are set before the
// source is installed, and the destructor takes it out again.
class ScopedClock {
 public:
  ScopedClock(int64_t unixSeconds, bool ok = true) {
    fixedTicks = (unixSeconds + platform::kUnixEpochSince1601) * platform::kTicksPerSecond + 1234567;
    fixedClockOk = ok;
    platform::SetClockForTest(FixedClock);
  }
  ~ScopedClock() { platform::SetClockForTest(nullptr); }
};

constexpr int kAuto = tools::kTsUnitAutoCli;
// kSec and kMs force a unit and use the same numbers as the unit field of the result; kAuto lets
// the count of digits decide.
constexpr int kSec = 0;
constexpr int kMs = 1;

// One conversion and its outcome. A filled error marks the row as a failure, and its value, unit
// and texts are then not compared.
struct ConvertCase {
  std::string input;
  std::string pattern;
  int unitMode;
  // Success: value, unit (0 s, 1 ms), from-number, UTC text, ISO text. Failure: error only.
  int64_t value;
  int unit;
  bool fromNumber;
  std::string utc;
  std::string iso;
  std::string error;
};

// Runs the rows with a fresh result and message for each. The 77 shows whether a failure really
// resets the value to 0, since an untouched result could pass by chance.
void ExpectConvert(const std::vector<ConvertCase>& rows) {
  for (const ConvertCase& c : rows) {
    SCOPED_TRACE("input [" + c.input + "] pattern [" + c.pattern + "] unit " +
                 std::to_string(c.unitMode));
    TsResult r;
    r.value = 77;  // the engine must clear it
    text::ErrMessage m;
    bool ok = tools::TsConvert(U16(c.input), U16(c.pattern), r, m.Buf(), c.unitMode);
    if (!c.error.empty()) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(U8(m.View()), c.error);
      EXPECT_EQ(r.value, 0);
      EXPECT_EQ(U8(r.utcText), "");
      continue;
    }
    // This leaves the helper, not the calling test, so one unexpected failure skips the rest of
    // the table.
    ASSERT_TRUE(ok) << U8(m.View());
    EXPECT_EQ(U8(m.View()), "");
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.unit, c.unit);
    EXPECT_EQ(r.fromNumber, c.fromNumber);
    EXPECT_EQ(U8(r.utcText), c.utc);
    EXPECT_EQ(U8(r.isoText), c.iso);
  }
}

// Exact wording of the engine's messages, to be changed together with it. The two range messages
// depend on the unit in which the value is finally held, not on the unit that was asked for.
const std::string kRangeS = "秒时间戳超出可表示范围";
const std::string kRangeMs = "毫秒时间戳超出可表示范围";
const std::string kNoParse = "日期文本无法按默认格式或指定格式串解析";
const std::string kField = "日期或时间字段超出合法范围";
const std::string kNoDay = "日期不存在（例如非闰年的 2 月 29 日）";
// Differs from kField: here the fields are valid by themselves, but the UTC instant falls outside
// 1601 to 9999 once the designator is applied.
const std::string kDateRange = "日期超出可表示范围";
const std::string kEmptyDate = "日期文本为空";
const std::string kOverflow = "格式化输出超出容量";

// Numbers are read first, and text that is no number is tried as a date. That is why malformed or
// oversized numbers end in the date parser's message, while a number that was read but lies out of
// range gets a range message.
TEST(TsConvert, NumbersUnitsAndRange) {
  ScopedTz tz("UTC");
  // The sign does not count as a digit, so -9999999999 is still seconds, and 253402300799 with its
  // 12 digits is read as milliseconds unless seconds are forced. For 18446744073709552.5 the
  // milliseconds are 18446744073709552500, which is 884 above 2 to the power 64: a wrapped product
  // would pass as a moment in 1970. In the last two rows ten digits and 245 blanks fill the 255
  // units, while 244 blanks let the g of garbage in.
  ExpectConvert({
      {"1700000000", "", kAuto, 1700000000, 0, true, "2023-11-14 22:13:20", "2023-11-14T22:13:20Z", ""},
      {"1700000000123", "", kAuto, 1700000000123, 1, true, "2023-11-14 22:13:20", "2023-11-14T22:13:20.123Z", ""},
      {" \t1700000000\r\n ", "", kAuto, 1700000000, 0, true, "2023-11-14 22:13:20", "2023-11-14T22:13:20Z", ""},
      // 10 digits are seconds, 11 are milliseconds; leading zeros count.
      {"9999999999", "", kAuto, 9999999999, 0, true, "2286-11-20 17:46:39", "2286-11-20T17:46:39Z", ""},
      {"10000000000", "", kAuto, 10000000000, 1, true, "1970-04-26 17:46:40", "1970-04-26T17:46:40.000Z", ""},
      {"0000000001", "", kAuto, 1, 0, true, "1970-01-01 00:00:01", "1970-01-01T00:00:01Z", ""},
      {"00000000001", "", kAuto, 1, 1, true, "1970-01-01 00:00:00", "1970-01-01T00:00:00.001Z", ""},
      {"-9999999999", "", kAuto, -9999999999, 0, true, "1653-02-10 06:13:21", "1653-02-10T06:13:21Z", ""},
      // Fractions: always milliseconds, sign on the whole number, digits past the third ignored.
      {"1.5", "", kAuto, 1500, 1, true, "1970-01-01 00:00:01", "1970-01-01T00:00:01.500Z", ""},
      {"-0.5", "", kAuto, -500, 1, true, "1969-12-31 23:59:59", "1969-12-31T23:59:59.500Z", ""},
      {"1.23456", "", kAuto, 1234, 1, true, "1970-01-01 00:00:01", "1970-01-01T00:00:01.234Z", ""},
      {"-1", "", kMs, -1, 1, true, "1969-12-31 23:59:59", "1969-12-31T23:59:59.999Z", ""},
      {"1700000000123", "", kSec, 0, 0, false, "", "", kRangeS},
      {"17", "", kMs, 17, 1, true, "1970-01-01 00:00:00", "1970-01-01T00:00:00.017Z", ""},
      // Range limits in both units.
      {"253402300799", "", kSec, 253402300799, 0, true, "9999-12-31 23:59:59", "9999-12-31T23:59:59Z", ""},
      {"253402300800", "", kSec, 0, 0, false, "", "", kRangeS},
      {"253402300799", "", kAuto, 253402300799, 1, true, "1978-01-11 21:31:40", "1978-01-11T21:31:40.799Z", ""},
      {"253402300800", "", kAuto, 253402300800, 1, true, "1978-01-11 21:31:40", "1978-01-11T21:31:40.800Z", ""},
      {"-11644473600", "", kSec, -11644473600, 0, true, "1601-01-01 00:00:00", "1601-01-01T00:00:00Z", ""},
      {"-11644473601", "", kSec, 0, 0, false, "", "", kRangeS},
      {"253402300799999", "", kAuto, 253402300799999, 1, true, "9999-12-31 23:59:59", "9999-12-31T23:59:59.999Z", ""},
      {"253402300800000", "", kAuto, 0, 0, false, "", "", kRangeMs},
      {"-11644473600000", "", kAuto, -11644473600000, 1, true, "1601-01-01 00:00:00", "1601-01-01T00:00:00.000Z", ""},
      {"-11644473600001", "", kAuto, 0, 0, false, "", "", kRangeMs},
      {"9223372036854775807", "", kAuto, 0, 0, false, "", "", kRangeMs},
      // Beyond 64 bits the number reader fails and the text is tried as a date.
      {"9223372036854775808", "", kAuto, 0, 0, false, "", "", kNoParse},
      // Milliseconds of a fraction beyond 64 bits must not wrap into a plausible date.
      {"9223372036854775807.5", "", kAuto, 0, 0, false, "", "", kRangeMs},
      {"18446744073709552.5", "", kAuto, 0, 0, false, "", "", kRangeMs},
      // Looks numeric but is no number: read as a date, which fails.
      {"1.", "", kAuto, 0, 0, false, "", "", kNoParse},
      {".5", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"1.2.3", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"--5", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"-", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"12ab", "", kAuto, 0, 0, false, "", "", kNoParse},
      // Only the first 255 units are looked at.
      {"1700000000" + std::string(245, ' ') + "garbage", "", kAuto, 1700000000, 0, true,
       "2023-11-14 22:13:20", "2023-11-14T22:13:20Z", ""},
      {"1700000000" + std::string(244, ' ') + "garbage", "", kAuto, 0, 0, false, "", "", kNoParse},
  });
}

// A fraction under a forced unit keeps its meaning in that unit.
TEST(TsConvert, FractionUnderForcedUnit) {
  ScopedTz tz("UTC");
  // Seconds with a fraction are held as milliseconds, so the result's unit is 1 although seconds
  // were forced: -1.25 becomes -1250. For the same reason 253402300800.5 reports the millisecond
  // range. Under forced milliseconds the fraction has no place left, and -0.5 becomes 0, not -1.
  ExpectConvert({
      {"1.5", "", kSec, 1500, 1, true, "1970-01-01 00:00:01", "1970-01-01T00:00:01.500Z", ""},
      {"-1.25", "", kSec, -1250, 1, true, "1969-12-31 23:59:58", "1969-12-31T23:59:58.750Z", ""},
      {"253402300799.5", "", kSec, 253402300799500, 1, true, "9999-12-31 23:59:59", "9999-12-31T23:59:59.500Z", ""},
      {"253402300800.5", "", kSec, 0, 0, false, "", "", kRangeMs},
      // Below a millisecond: dropped toward zero.
      {"1.5", "", kMs, 1, 1, true, "1970-01-01 00:00:00", "1970-01-01T00:00:00.001Z", ""},
      {"1700000000123.999", "", kMs, 1700000000123, 1, true, "2023-11-14 22:13:20", "2023-11-14T22:13:20.123Z", ""},
      {"-1.5", "", kMs, -1, 1, true, "1969-12-31 23:59:59", "1969-12-31T23:59:59.999Z", ""},
      {"-0.5", "", kMs, 0, 1, true, "1970-01-01 00:00:00", "1970-01-01T00:00:00.000Z", ""},
      {"253402300799999.9", "", kMs, 253402300799999, 1, true, "9999-12-31 23:59:59", "9999-12-31T23:59:59.999Z", ""},
  });
}

// For date texts the forced unit has no effect: the rows with kSec and kMs give the same seconds
// as kAuto. A part such as .250 makes the result milliseconds, and a whole second stays in
// seconds. Fractions may have up to nine digits, of which three count.
TEST(TsConvert, DateTexts) {
  ScopedTz tz("UTC");
  const std::string d = "2024-01-01 00:00:00", iso = "2024-01-01T00:00:00Z";
  // A designator is subtracted to reach UTC: 08:00 at +08:00 is 00:00, and 01:39 on the 2nd at
  // +25:39 is midnight on the 1st. Checks come in stages, each with its own message: form, field
  // ranges, existence of the day, then the range of the instant. So 1600-12-31 fails as a field,
  // but 1601-01-01 at +00:01 fails as a date, one minute before the limit.
  ExpectConvert({
      {"2024-01-01", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024/01/01", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01T08:00:00+08:00", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01T08:00:00+0800", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01 00:00:00Z", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01 00:00:00z", "", kSec, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01 00:00:00", "", kMs, 1704067200, 0, false, d, iso, ""},
      {"2023-12-31 19:00:00 -05:00", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01 05:30 +0530", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024/1/1 0:0", "", kAuto, 1704067200, 0, false, d, iso, ""},
      // Designator hours and minutes are not range-checked.
      {"2024-01-02 01:39:00+25:39", "", kAuto, 1704067200, 0, false, d, iso, ""},
      {"2024-01-01 00:00:00.250", "", kAuto, 1704067200250, 1, false, d, "2024-01-01T00:00:00.250Z", ""},
      {"2024-01-01T00:00:00.123456789+00:00", "", kAuto, 1704067200123, 1, false, d, "2024-01-01T00:00:00.123Z", ""},
      {"2024-01-01T00:00:00.1234567891", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"2024-01-01 00:00:00.", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"2024-02-29", "", kAuto, 1709164800, 0, false, "2024-02-29 00:00:00", "2024-02-29T00:00:00Z", ""},
      {"2000-02-29", "", kAuto, 951782400, 0, false, "2000-02-29 00:00:00", "2000-02-29T00:00:00Z", ""},
      {"2023-02-29", "", kAuto, 0, 0, false, "", "", kNoDay},
      {"1900-02-29", "", kAuto, 0, 0, false, "", "", kNoDay},
      {"2024-04-31", "", kAuto, 0, 0, false, "", "", kNoDay},
      {"2024-13-01", "", kAuto, 0, 0, false, "", "", kField},
      {"2024-00-10", "", kAuto, 0, 0, false, "", "", kField},
      {"2024-01-32", "", kAuto, 0, 0, false, "", "", kField},
      {"2024-01-00", "", kAuto, 0, 0, false, "", "", kField},
      {"2024-01-01 24:00:00", "", kAuto, 0, 0, false, "", "", kField},
      {"2024-01-01 23:60", "", kAuto, 0, 0, false, "", "", kField},
      {"2024-01-01 23:59:60", "", kAuto, 0, 0, false, "", "", kField},
      {"1600-12-31", "", kAuto, 0, 0, false, "", "", kField},
      // The limits of the range, after the designator is applied.
      {"1601-01-01", "", kAuto, -11644473600, 0, false, "1601-01-01 00:00:00", "1601-01-01T00:00:00Z", ""},
      {"1601-01-01 00:00:00+00:01", "", kAuto, 0, 0, false, "", "", kDateRange},
      {"1601-01-01 00:00:00-00:01", "", kAuto, -11644473540, 0, false, "1601-01-01 00:01:00", "1601-01-01T00:01:00Z", ""},
      {"9999-12-31 23:59:59.999", "", kAuto, 253402300799999, 1, false, "9999-12-31 23:59:59", "9999-12-31T23:59:59.999Z", ""},
      {"9999-12-31 23:59:59-00:01", "", kAuto, 0, 0, false, "", "", kDateRange},
      {"10000-01-01", "", kAuto, 0, 0, false, "", "", kNoParse},
      // Nothing left of the text once the designator is gone.
      {"Z", "", kAuto, 0, 0, false, "", "", kEmptyDate},
      {"  +08:00 ", "", kAuto, 0, 0, false, "", "", kEmptyDate},
      {" -05:30", "", kAuto, 0, 0, false, "", "", kEmptyDate},
      {"yesterday", "", kAuto, 0, 0, false, "", "", kNoParse},
      {"2024-01-01 00:00:00 UTC", "", kAuto, 0, 0, false, "", "", kNoParse},
  });
}

// A caller's pattern replaces the built-in ones for reading, so 2024-01-05 is refused under
// %d/%m/%Y. The same pattern then writes the result, and an error in it can fail a conversion
// whose input was a valid number.
TEST(TsConvert, CallerPatterns) {
  ScopedTz tz("UTC");
  std::string x61(61, 'x');
  std::string twentyYears;
  // Twenty tokens are 40 units of pattern but 80 characters of output, so the pattern passes uncut
  // and the output overflows.
  for (int i = 0; i < 20; ++i) twentyYears += "%Y";
  const std::string iso = "2024-01-01T00:00:00Z";
  // Two-digit years split at 70: 69 is 2069 and 70 is 1970. %L reads digits as a fraction, so 5
  // means 500 ms. In the last row the pattern has 67 units: reading uses all of it, but writing
  // uses the first 63, which are %d and the 61 x, so month and year are missing from the UTC text.
  ExpectConvert({
      // The pattern reads the text and writes the UTC text; the ISO text keeps its own form.
      {"5/1/2024", "%d/%m/%Y", kAuto, 1704412800, 0, false, "05/01/2024", "2024-01-05T00:00:00Z", ""},
      {"2024-01-05", "%d/%m/%Y", kAuto, 0, 0, false, "", "", kNoParse},
      {"24-01-2024", "%d-%m-%Y", kAuto, 0, 0, false, "", "", kNoParse},
      {"69-01-01", "%y-%m-%d", kAuto, 3124224000, 0, false, "69-01-01", "2069-01-01T00:00:00Z", ""},
      {"70-1-1", "%y-%m-%d", kAuto, 0, 0, false, "70-01-01", "1970-01-01T00:00:00Z", ""},
      {"2024-01-01 00:00:00 5", "%Y-%m-%d %H:%M:%S %L", kAuto, 1704067200500, 1, false, "2024-01-01 00:00:00 500", "2024-01-01T00:00:00.500Z", ""},
      {"2024-01-01 %", "%Y-%m-%d %%", kAuto, 1704067200, 0, false, "2024-01-01 %", iso, ""},
      {"2024-01", "%Y-%m", kAuto, 0, 0, false, "", "", kNoParse},
      {"2024-01-01", "%Y-%m-%d%", kAuto, 0, 0, false, "", "", kNoParse},
      {"2024-01-01", "%Y-%m-%d %Q", kAuto, 0, 0, false, "", "", kNoParse},
      // Numbers ignore the pattern for reading, but it still writes.
      {"0", "%Y|%y|%m|%d|%H|%M|%S|%L|%%", kAuto, 0, 0, true, "1970|70|01|01|00|00|00|000|%", "1970-01-01T00:00:00Z", ""},
      {"1700000000", "%Q", kAuto, 0, 0, false, "", "", "日期格式串包含未知标记（仅支持 %Y %y %m %d %H %M %S %L %%）"},
      {"1700000000", "%Y%", kAuto, 0, 0, false, "", "", "日期格式串以 % 结尾"},
      // 63 characters of output fit, 64 do not; a longer pattern is cut to 63 units for writing.
      {"0", std::string(63, 'a'), kAuto, 0, 0, true, std::string(63, 'a'), "1970-01-01T00:00:00Z", ""},
      {"0", std::string(59, 'a') + "%Y", kAuto, 0, 0, true, std::string(59, 'a') + "1970", "1970-01-01T00:00:00Z", ""},
      {"0", std::string(60, 'a') + "%Y", kAuto, 0, 0, false, "", "", kOverflow},
      {"0", std::string(70, 'a'), kAuto, 0, 0, true, std::string(63, 'a'), "1970-01-01T00:00:00Z", ""},
      {"0", twentyYears, kAuto, 0, 0, false, "", "", kOverflow},
      {"05" + x61 + "012024", "%d" + x61 + "%m%Y", kAuto, 1704412800, 0, false, "05" + x61, "2024-01-05T00:00:00Z", ""},
  });
}

// A conversion seen from one zone. The offset is in minutes, positive to the east, and must agree
// with its text: -03:30 is -210.
struct LocalCase {
  const char* zone;
  std::string input;
  std::string pattern;
  std::string local;
  std::string offsetText;
  int32_t offset;
};

// Rows on both sides of a change of clocks show that the offset is looked up for the converted
// instant. In autumn the hour from 01:00 to 02:00 occurs twice in New York, first at -04:00 and
// then at -05:00, so the local text alone does not identify the instant.
TEST(TsConvert, LocalTimeFollowsTheZoneAtThatInstant) {
  // The New York zone data begins with local mean time, 4:56:02 behind UTC. The seconds count for
  // the local time but are dropped from the offset: 04:56:02Z is exactly midnight, shown with
  // -04:56, and one second earlier falls in 1600. In the POSIX rule XST-3:15 the sign is reversed,
  // so the zone lies east of UTC.
  const LocalCase rows[] = {
      {"UTC", "1700000000", "", "2023-11-14 22:13:20", "+00:00", 0},
      {"Asia/Shanghai", "1704067200", "", "2024-01-01 08:00:00", "+08:00", 480},
      {"Asia/Shanghai", "2024-01-01T08:00:00+08:00", "", "2024-01-01 08:00:00", "+08:00", 480},
      // Local time past the end of 9999 is written as it is.
      {"Asia/Shanghai", "9999-12-31 23:59:59Z", "", "10000-01-01 07:59:59", "+08:00", 480},
      {"Asia/Kolkata", "1700000000", "", "2023-11-15 03:43:20", "+05:30", 330},
      {"Asia/Kolkata", "1700000000123", "%H:%M:%S.%L %d", "03:43:20.123 15", "+05:30", 330},
      {"America/St_Johns", "2024-01-15 12:00:00Z", "", "2024-01-15 08:30:00", "-03:30", -210},
      // New York, spring forward on 2024-03-10 at 07:00 UTC and fall back on 2024-11-03 at 06:00.
      {"America/New_York", "2024-03-10T06:59:59Z", "", "2024-03-10 01:59:59", "-05:00", -300},
      {"America/New_York", "2024-03-10T07:00:00Z", "", "2024-03-10 03:00:00", "-04:00", -240},
      {"America/New_York", "1730613599999", "%H:%M:%S.%L", "01:59:59.999", "-04:00", -240},
      {"America/New_York", "2024-11-03T06:00:00Z", "", "2024-11-03 01:00:00", "-05:00", -300},
      {"America/New_York", "1720000000", "", "2024-07-03 05:46:40", "-04:00", -240},
      // A local time before 1601 cannot be a calendar time: the UTC time with offset 0 stands in.
      {"America/New_York", "-11644473600000", "", "1601-01-01 00:00:00", "+00:00", 0},
      {"America/New_York", "1601-01-01 04:56:01Z", "", "1601-01-01 04:56:01", "+00:00", 0},
      {"America/New_York", "1601-01-01 04:56:02Z", "", "1601-01-01 00:00:00", "-04:56", -296},
      // The zone in TZ need not be a file: POSIX rules work as well.
      {"XST-3:15", "0", "", "1970-01-01 03:15:00", "+03:15", 195},
  };
  for (const LocalCase& c : rows) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.input);
    // Set anew for the row and put away at the end of the pass, so one zone cannot leak into the
    // next row.
    ScopedTz tz(c.zone);
    TsResult r;
    text::ErrMessage m;
    ASSERT_TRUE(tools::TsConvert(U16(c.input), U16(c.pattern), r, m.Buf(), kAuto)) << U8(m.View());
    EXPECT_EQ(U8(r.localText), c.local);
    EXPECT_EQ(U8(r.offsetText), c.offsetText);
    EXPECT_EQ(r.offset, c.offset);
    // An offset does not touch the part below a second, so both calendars carry the same
    // milliseconds.
    EXPECT_EQ(r.local.millisecond, r.utc.millisecond);
  }
}

// Looks at the calendar fields themselves, because no pattern token writes the day of the week and
// the text comparisons would miss an error in it.
TEST(TsConvert, CalendarFieldsIncludeDayOfWeek) {
  ScopedTz tz("Asia/Shanghai");
  TsResult r;
  text::ErrMessage m;
  // 2024-01-06 23:30 UTC is a Saturday; in Shanghai it is already Sunday 07:30.
  ASSERT_TRUE(tools::TsConvert(u"2024-01-06 23:30:00.042", u"", r, m.Buf(), kAuto));
  EXPECT_EQ(r.utc.year, 2024);
  EXPECT_EQ(r.utc.month, 1);
  EXPECT_EQ(r.utc.day, 6);
  // Days of the week count from Sunday as 0, so Saturday is 6 and the local Sunday below is 0.
  EXPECT_EQ(r.utc.dayOfWeek, 6);
  EXPECT_EQ(r.utc.millisecond, 42);
  EXPECT_EQ(r.local.day, 7);
  EXPECT_EQ(r.local.dayOfWeek, 0);
  EXPECT_EQ(r.local.hour, 7);
  EXPECT_EQ(r.local.minute, 30);
}

// Blank text is trimmed to nothing and then means the present. The result is in seconds although
// kMs is passed, and it counts as coming from a number.
TEST(TsConvert, EmptyInputIsNowInSeconds) {
  ScopedTz tz("UTC");
  ScopedClock clock(1700000000);
  for (std::u16string input : {u"", u"   ", u"\t\r\n"}) {
    TsResult r;
    text::ErrMessage m;
    ASSERT_TRUE(tools::TsConvert(input, u"", r, m.Buf(), kMs));
    EXPECT_EQ(r.value, 1700000000);
    EXPECT_EQ(r.unit, 0);
    EXPECT_TRUE(r.fromNumber);
    EXPECT_EQ(U8(r.isoText), "2023-11-14T22:13:20Z");
  }
}

// Two failures are kept apart: a clock that reports no time, and a clock one second past the end
// of 9999. In both cases the value, 5 before the call, must become 0.
TEST(TsNow, ClockSeamAndFailures) {
  struct Row {
    int64_t unixSeconds;
    bool clockOk;
    int64_t value;
    std::string error;
  } rows[] = {
      {1700000000, true, 1700000000, ""},
      {-1, true, -1, ""},
      {253402300799, true, 253402300799, ""},
      {253402300800, true, 0, "日期时间超出时间戳范围"},
      {1700000000, false, 0, "日期时间无法换算为时间戳"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.unixSeconds);
    // Lives for one row; the next pass installs its own time after this one has been removed.
    ScopedClock clock(row.unixSeconds, row.clockOk);
    int64_t value = 5;
    text::ErrMessage m;
    EXPECT_EQ(tools::TsNow(value, m.Buf()), row.error.empty());
    EXPECT_EQ(value, row.value);
    EXPECT_EQ(U8(m.View()), row.error);
    // The empty input of the converter reports the same failures.
    TsResult r;
    // A message of its own, so that text left in m by the first call cannot satisfy this check.
    text::ErrMessage m2;
    EXPECT_EQ(tools::TsConvert(u"", u"", r, m2.Buf(), kAuto), row.error.empty());
    EXPECT_EQ(U8(m2.View()), row.error);
  }
}

// No clock source is installed here, so the real clock is read. The two outer readings allow for a
// second that ends during the call.
TEST(TsNow, SystemClockIsNow) {
  int64_t value = 0;
  text::ErrMessage m;
  time_t before = time(nullptr);
  ASSERT_TRUE(tools::TsNow(value, m.Buf()));
  time_t after = time(nullptr);
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
}

// The reader wants the bare number: it does not trim, and it refuses a plus sign. It checks only
// that 64 bits suffice, so INT64_MAX is accepted here although TsConvert later refuses it as a
// date. Digits after the point count by place: 1.05 is 1050, 1.0001 is 1000.
TEST(ReadTimestampNumber, Forms) {
  struct Row {
    std::u16string text;
    bool ok;
    bool fraction;
    int32_t unit;
    int64_t value;
  } rows[] = {
      {u"0", true, false, 0, 0},
      {u"-0", true, false, 0, 0},
      {u"1234567890", true, false, 0, 1234567890},
      {u"12345678901", true, false, 1, 12345678901},
      {u"-12345678901", true, false, 1, -12345678901},
      {u"9223372036854775807", true, false, 1, INT64_MAX},
      {u"-9223372036854775807", true, false, 1, -INT64_MAX},
      {u"9223372036854775808", false, false, 0, 0},
      {u"1.5", true, true, 1, 1500},
      {u"1.05", true, true, 1, 1050},
      {u"1.0001", true, true, 1, 1000},
      {u"-2.999999", true, true, 1, -2999},
      {u"1.", false, false, 0, 0},
      {u".5", false, false, 0, 0},
      {u"1.5.", false, false, 0, 0},
      {u"1.-5", false, false, 0, 0},
      {u"", false, false, 0, 0},
      {u"-", false, false, 0, 0},
      {u"+5", false, false, 0, 0},
      {u"5 ", false, false, 0, 0},
      {u"\uFF15", false, false, 0, 0},  // a full-width digit is no digit
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.text));
    // The outputs start with values that the successful rows do not all share, so a field left
    // unwritten shows up. After a refusal they are not looked at.
    bool fraction = true;
    int32_t unit = 9;
    int64_t value = 9;
    EXPECT_EQ(tools::ReadTimestampNumber(row.text, fraction, unit, value), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(fraction, row.fraction);
    EXPECT_EQ(unit, row.unit);
    EXPECT_EQ(value, row.value);
  }
}

// Text and pattern must both be used up, and year, month and day must all have been read: 01-01
// fits %m-%d to the end and still fails for want of a year. %Y takes exactly four digits, while %m
// and %d take one or two.
TEST(MatchDateFormat, DigitFieldsAndEnds) {
  struct Row {
    std::u16string text;
    std::u16string pattern;
    bool ok;
    // The defaults let the failing rows stop after ok.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  } rows[] = {
      {u"2024-1-2", u"%Y-%m-%d", true, 2024, 1, 2, 0, 0, 0, 0},
      // A third digit is left to the next element.
      {u"2024-123", u"%Y-%m%d", true, 2024, 12, 3, 0, 0, 0, 0},
      {u"20240102", u"%Y%m%d", true, 2024, 1, 2, 0, 0, 0, 0},
      {u"24-01-01", u"%Y-%m-%d", false},
      {u"2024-01-01 ", u"%Y-%m-%d", false},
      {u"2024-01-01", u"%Y-%m-%d ", false},
      {u"2024--1-01", u"%Y-%m-%d", false},
      {u"2024-01-01", u"%Y-%m", false},
      {u"01-01", u"%m-%d", false},
      {u"2024-01-01", u"%Y-%m-%d%", false},
      {u"2024-01-01x", u"%Y-%m-%d%x", false},
      {u"2024-01-01T10:20:30.25", u"%Y-%m-%dT%H:%M:%S", true, 2024, 1, 1, 10, 20, 30, 250},
      // %S has eaten the fraction, so the literal "." of the last built-in pattern never matches.
      {u"2024-01-01T10:20:30.25", u"%Y-%m-%dT%H:%M:%S.%L", false},
      {u"2024-01-01T10:20:30 25", u"%Y-%m-%dT%H:%M:%S %L", true, 2024, 1, 1, 10, 20, 30, 250},
      {u"2024-01-01T10:20:30 1234", u"%Y-%m-%dT%H:%M:%S %L", false},
      {u"2024-01-01 9:5:7", u"%Y-%m-%d %H:%M:%S", true, 2024, 1, 1, 9, 5, 7, 0},
      {u"99-12-31", u"%y-%m-%d", true, 1999, 12, 31, 0, 0, 0, 0},
      {u"0-12-31", u"%y-%m-%d", true, 2000, 12, 31, 0, 0, 0, 0},
      {u"2024-01-01", u"%Y-%M-%d", false},  // minute, not month
      {u"2024-01-01 a", u"%Y-%m-%d A", false},  // literals are case-sensitive
      // Out-of-range values are a later check, not a form question.
      {u"0000-99-99 99:99:99", u"%Y-%m-%d %H:%M:%S", true, 0, 99, 99, 99, 99, 99, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.text) + " / " + U8(row.pattern));
    CalendarTime t;
    // ok speaks for the form alone: month 99 matches here, and the range check in TsConvert is
    // what refuses it.
    ASSERT_EQ(tools::MatchDateFormat(row.text, row.pattern, t), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(t.year, row.year);
    EXPECT_EQ(t.month, row.month);
    EXPECT_EQ(t.day, row.day);
    EXPECT_EQ(t.hour, row.hour);
    EXPECT_EQ(t.minute, row.minute);
    EXPECT_EQ(t.second, row.second);
    EXPECT_EQ(t.millisecond, row.millis);
  }
}

// The single-digit fields make missing zeros visible, and the year 2005 separates %y, which gives
// 05, from %Y. An empty pattern means the default form.
TEST(FormatDateTime, TokensWidthsAndCapacity) {
  CalendarTime t;
  t.year = 2005;
  t.month = 3;
  t.day = 7;
  t.hour = 4;
  t.minute = 5;
  t.second = 6;
  t.millisecond = 7;
  // The capacity includes the terminator: 2005-03-07 has ten characters, so 11 units suffice and
  // 10 do not. Unlike the bounded message and number writers, this function fails instead of
  // cutting the text.
  struct Row {
    std::u16string pattern;
    int32_t capacity;
    std::string out;
    std::string error;
  } rows[] = {
      {u"", 64, "2005-03-07 04:05:06", ""},
      {u"%y|%Y|%L|%%|%S", 64, "05|2005|007|%|06", ""},
      {u"年%Y月", 64, "年2005月", ""},
      {u"%Y-%m-%d", 11, "2005-03-07", ""},
      {u"%Y-%m-%d", 10, "", kOverflow},
      {u"%%", 2, "%", ""},
      {u"%%", 1, "", kOverflow},
      {u"abc", 1, "", kOverflow},
      {u"%", 64, "", "日期格式串以 % 结尾"},
      {u"%Y-%", 64, "", "日期格式串以 % 结尾"},
      {u"%Y %j", 64, "", "日期格式串包含未知标记（仅支持 %Y %y %m %d %H %M %S %L %%）"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(U8(row.pattern));
    char16_t dest[64];
    text::ErrMessage m;
    EXPECT_EQ(tools::FormatDateTime(t, row.pattern, dest, row.capacity, m.Buf()), row.error.empty());
    EXPECT_EQ(U8(m.View()), row.error);
    // dest is read on success alone, since it starts uninitialised and nothing here relies on its
    // content after a failure.
    if (row.error.empty()) {
      EXPECT_EQ(U8(dest), row.out);
    }
  }
  // A year wider than four digits is written in full.
  t.year = 10000;
  char16_t dest[64];
  text::ErrMessage m;
  ASSERT_TRUE(tools::FormatDateTime(t, u"%Y %y", dest, 64, m.Buf()));
  EXPECT_EQ(U8(dest), "10000 00");
}

// The sign comes from the whole value, not from the hours: -1 has 0 hours and must still read
// -00:01. For -330 the magnitude splits into 5 hours and 30 minutes. A short buffer cuts the text,
// so 4 units hold +08 and the terminator.
TEST(FormatUtcOffset, SignsAndCapacity) {
  struct Row {
    int32_t minutes;
    int32_t capacity;
    std::string out;
  } rows[] = {
      {480, 16, "+08:00"}, {-330, 16, "-05:30"}, {0, 16, "+00:00"},  {-1, 16, "-00:01"},
      {345, 16, "+05:45"}, {-720, 16, "-12:00"}, {840, 16, "+14:00"}, {480, 4, "+08"},
      {480, 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.minutes);
    // The x in front shows whether capacity 1 writes its terminator; without it the text would
    // read "x" and not be empty.
    char16_t dest[16] = {u'x'};
    tools::FormatUtcOffset(row.minutes, dest, row.capacity);
    EXPECT_EQ(U8(dest), row.out);
  }
}

// The calendar arithmetic against the C library's proleptic Gregorian UTC conversion.
TEST(CalendarConversion, AgreesWithGmtimeAcrossTheRange) {
  // The seed repeats the run with the same library, but the standard does not fix how the
  // distribution maps its draws. The trace therefore also names the seconds.
  const uint32_t seed = 20240101;
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int64_t> seconds(-11644473600, 253402300799);
  text::ErrMessage m;
  for (int i = 0; i < 20000; ++i) {
    // The first four passes pin both ends of the range and the two sides of 1970, which random
    // draws would hardly hit.
    int64_t s = i < 4 ? std::array<int64_t, 4>{-11644473600, 253402300799, 0, -1}[i] : seconds(rng);
    int64_t ms = static_cast<int64_t>(rng() % 1000);
    SCOPED_TRACE("seed " + std::to_string(seed) + " seconds " + std::to_string(s));
    time_t tt = static_cast<time_t>(s);
    tm g{};
    ASSERT_TRUE(gmtime_r(&tt, &g));
    CalendarTime t;
    // The milliseconds are added going forward even before 1970: -1 s and 999 ms give -1 ms, which
    // must still be second -1 with 999 ms. This works only if the division rounds down.
    ASSERT_TRUE(tools::UnixToSystemTime(s * 1000 + ms, 1, t, m.Buf()));
    // The C library counts years from 1900 and months from 0.
    ASSERT_EQ(t.year, g.tm_year + 1900);
    ASSERT_EQ(t.month, g.tm_mon + 1);
    ASSERT_EQ(t.day, g.tm_mday);
    ASSERT_EQ(t.dayOfWeek, g.tm_wday);
    ASSERT_EQ(t.hour, g.tm_hour);
    ASSERT_EQ(t.minute, g.tm_min);
    ASSERT_EQ(t.second, g.tm_sec);
    ASSERT_EQ(t.millisecond, ms);
    int64_t ticks = 0;
    ASSERT_TRUE(tools::CalendarToFileTime(t, ticks));
    // The way back must reach the exact tick: a tick is 100 ns, so a millisecond is 10000 of them.
    ASSERT_EQ(ticks, (s + platform::kUnixEpochSince1601) * platform::kTicksPerSecond + ms * 10000);
  }
}

// Ticks count from the start of 1601, so 0 is the first valid instant and -1 is refused.
TEST(CalendarConversion, FileTimeLimits) {
  CalendarTime t;
  EXPECT_FALSE(tools::FileTimeToCalendar(-1, t));
  ASSERT_TRUE(tools::FileTimeToCalendar(0, t));
  EXPECT_EQ(t.year, 1601);
  EXPECT_EQ(t.dayOfWeek, 1);  // 1601-01-01 was a Monday
  int64_t ticks = 7;
  // The third initialiser is the day of the week and the fourth the day, so this is 31 December
  // 1600, one day before the range starts. The 7 in ticks has to be replaced by 0 on failure.
  t = CalendarTime{1600, 12, 0, 31, 0, 0, 0, 0};
  EXPECT_FALSE(tools::CalendarToFileTime(t, ticks));
  EXPECT_EQ(ticks, 0);
  // The day lies within 1 to 31 but not within that February, so a check of field ranges alone
  // would let it through.
  t = CalendarTime{2023, 2, 0, 29, 0, 0, 0, 0};
  EXPECT_FALSE(tools::CalendarToFileTime(t, ticks));
  // Milliseconds end at 999; 1000 is refused and not carried into the next second.
  t = CalendarTime{2024, 1, 0, 1, 0, 0, 0, 1000};
  EXPECT_FALSE(tools::CalendarToFileTime(t, ticks));
}

}  // namespace
