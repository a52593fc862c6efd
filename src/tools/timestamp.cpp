/*
 * Turns a timestamp or a date text into one instant and writes it as UTC, local and ISO text
 * together with the local offset. TsConvert drives the work: empty input takes the clock, a number
 * goes through ReadTimestampNumber and UnixToSystemTime, other text through ReadDateText, and
 * FormatDateTime writes the texts. Between these steps an instant travels as calendar fields, as
 * ticks since 1601 or as Unix milliseconds. No mutable state is kept here; results leave through
 * reference parameters and messages through err.
 */
#include "tools/timestamp.h"

#include <climits>

#include "platform/clock.h"

namespace tools {

namespace {

// The accepted range runs from 1601-01-01 00:00:00 to 9999-12-31 23:59:59 UTC.
// kMaxSecondsSince1601 is the same upper end counted from 1601: 253402300799 + 11644473600 =
// 265046774399. Change these limits together.
constexpr int64_t kMinUnixSeconds = -11'644'473'600;
constexpr int64_t kMaxUnixSeconds = 253'402'300'799;
constexpr int64_t kMinUnixMillis = kMinUnixSeconds * 1000;
constexpr int64_t kMaxUnixMillis = kMaxUnixSeconds * 1000 + 999;
constexpr int64_t kMaxSecondsSince1601 = 265'046'774'399;
constexpr int64_t kTicksPerMilli = 10'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr size_t kMaxInputUnits = 255;
// This cut applies to the output only; ReadDateText matches against the whole pattern.
constexpr size_t kMaxOutputPatternUnits = 63;

constexpr std::u16string_view kDefaultPattern = u"%Y-%m-%d %H:%M:%S";
constexpr std::u16string_view kIsoPattern = u"%Y-%m-%dT%H:%M:%S";
constexpr std::u16string_view kIsoMillisPattern = u"%Y-%m-%dT%H:%M:%S.%L";
// Tried in this order when the caller gives no pattern. A pattern must use up the whole text, so a
// bare date falls through to the patterns without a time.
constexpr std::u16string_view kBuiltInPatterns[] = {
    u"%Y-%m-%d %H:%M:%S", u"%Y-%m-%dT%H:%M:%S", u"%Y/%m/%d %H:%M:%S", u"%Y-%m-%d %H:%M",
    u"%Y/%m/%d %H:%M",    u"%Y-%m-%d",          u"%Y/%m/%d",          u"%Y-%m-%dT%H:%M:%S.%L",
};

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

std::u16string_view TrimEnd(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string_view Trim(std::u16string_view s) {
  s = TrimEnd(s);
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

// C++ division truncates toward zero, which would put instants before 1970 into the wrong second
// or day. FloorDiv(-1, 1000) is -1, not 0, and FloorMod(-1, 1000) is 999.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // (153 * month + 2) / 5 gives the days before a month counted from March as 0. May is month 2:
  // 308 / 5 = 61, the 31 days of March plus the 30 of April.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the era is 4 and doe is 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, with the same March-based years and 400-year eras; keep the two in
// step.
void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365, which keeps yoe within 0..399. The last day of
  // an era, 146096, gives (146096 - 100 + 4 - 1) / 365 = 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month indexes the table, so it must already be known to lie in 1..12.
int DaysInMonth(int64_t y, int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Any instant in Unix milliseconds to a calendar time; the local time may leave 1601..9999.
CalendarTime CalendarFromUnixMillis(int64_t millis) {
  // Rounding down at both levels keeps the time of day and the milliseconds non-negative. For -1
  // the second is -1 and the day is -1, which gives 1969-12-31 23:59:59 and 999 ms.
  int64_t seconds = FloorDiv(millis, 1000);
  int64_t days = FloorDiv(seconds, kSecondsPerDay);
  int64_t secOfDay = seconds - days * kSecondsPerDay;
  int64_t y, m, d;
  CivilFromDays(days, y, m, d);
  CalendarTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  t.dayOfWeek = static_cast<uint16_t>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  t.hour = static_cast<uint16_t>(secOfDay / 3600);
  t.minute = static_cast<uint16_t>(secOfDay / 60 % 60);
  t.second = static_cast<uint16_t>(secOfDay % 60);
  t.millisecond = static_cast<uint16_t>(millis - seconds * 1000);
  return t;
}

// Ticks finer than a millisecond are dropped by rounding down.
int64_t UnixMillisFromTicks(int64_t ticks) {
  return FloorDiv(ticks, kTicksPerMilli) - platform::kUnixEpochSince1601 * 1000;
}

// Calendar time to Unix milliseconds for the results: messages of the clock and read dates.
bool CalendarToUnixMillis(const CalendarTime& time, int64_t& millis, text::ErrBuf err) {
  int64_t ticks = 0;
  if (!CalendarToFileTime(time, ticks)) {
    err.Set(u"日期时间无法换算为时间戳");
    return false;
  }
  // CalendarToFileTime accepts years up to 30827, so the end of year 9999 has to be enforced here.
  if (ticks / platform::kTicksPerSecond > kMaxSecondsSince1601) {
    err.Set(u"日期时间超出时间戳范围");
    return false;
  }
  millis = UnixMillisFromTicks(ticks);
  return true;
}

// Reads 1..maxDigits digits (at least minDigits); the field must start with a digit.
bool ReadDigits(std::u16string_view text, size_t& pos, int minDigits, int maxDigits, int& value) {
  // Takes as many digits as allowed: "%m%d" reads "115" as month 11 and day 5. pos stays advanced
  // on failure, so callers must give up rather than retry from it. With at most 4 digits asked
  // for, value cannot overflow.
  int n = 0;
  value = 0;
  while (n < maxDigits && pos < text.size() && IsDigit(text[pos])) {
    value = value * 10 + (text[pos] - u'0');
    ++pos;
    ++n;
  }
  return n >= minDigits;
}

// Appends the decimal value zero-padded to width; false when the terminator would not fit.
bool AppendNumber(char16_t* dest, int32_t capacity, int32_t& n, int value, int width) {
  // Digits are collected from the lowest up, padded, then copied in reverse: 7 with width 2 is
  // stored as 7, 0 and written as "07". Width is a minimum, so longer numbers are not cut. value
  // must not be negative. After a failure part of the number may already be in dest.
  char16_t digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count < width) digits[count++] = u'0';
  while (count > 0) {
    if (n >= capacity - 1) return false;
    dest[n++] = digits[--count];
  }
  return true;
}

}  // namespace

bool CalendarToFileTime(const CalendarTime& t, int64_t& ticks) {
  ticks = 0;
  // The month test must come before DaysInMonth, which uses the month as an index; the
  // short-circuit guarantees that.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59 ||
      t.millisecond > 999) {
    return false;
  }
  int64_t days = DaysFromCivil(t.year, t.month, t.day);
  int64_t seconds = days * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second +
                    platform::kUnixEpochSince1601;
  ticks = seconds * platform::kTicksPerSecond + t.millisecond * kTicksPerMilli;
  return true;
}

bool FileTimeToCalendar(int64_t ticks, CalendarTime& out) {
  out = CalendarTime{};
  if (ticks < 0) return false;
  CalendarTime t = CalendarFromUnixMillis(UnixMillisFromTicks(ticks));
  // The largest 64-bit tick count falls in year 30828, so this test can be met, and the year still
  // fits 16 bits.
  if (t.year > 30827) return false;
  out = t;
  return true;
}

bool TsNow(int64_t& value, text::ErrBuf err) {
  value = 0;
  err.Clear();
  int64_t ticks = 0;
  if (!platform::CurrentFileTime(ticks) || ticks < 0) {
    err.Set(u"日期时间无法换算为时间戳");
    return false;
  }
  // The clock is cut to whole seconds; ticks is not negative here, so truncation and rounding down
  // agree.
  int64_t since1601 = ticks / platform::kTicksPerSecond;
  if (since1601 > kMaxSecondsSince1601) {
    err.Set(u"日期时间超出时间戳范围");
    return false;
  }
  value = since1601 - platform::kUnixEpochSince1601;
  return true;
}

// Accepts an optional minus, at least one digit and an optional fraction, and nothing else: ".5",
// "5." and "+5" are refused. The outputs keep their defaults unless the whole text is a number.
bool ReadTimestampNumber(std::u16string_view text, bool& hasFraction, int32_t& unit,
                         int64_t& value) {
  hasFraction = false;
  unit = kTsUnitSeconds;
  value = 0;
  size_t pos = 0;
  bool negative = pos < text.size() && text[pos] == u'-';
  if (negative) ++pos;
  uint64_t magnitude = 0;
  size_t digits = 0;
  for (; pos < text.size() && IsDigit(text[pos]); ++pos, ++digits) {
    uint64_t d = static_cast<uint64_t>(text[pos] - u'0');
    // Tested before multiplying, so magnitude never passes INT64_MAX and can be negated later
    // without overflow.
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  if (digits == 0) return false;
  int64_t whole = static_cast<int64_t>(magnitude);
  if (pos == text.size()) {
    value = negative ? -whole : whole;
    // The unit is guessed from the number of digits, leading zeros included: 1700000000 has 10 and
    // is seconds, 1700000000000 has 13 and is milliseconds.
    unit = digits > 10 ? kTsUnitMillis : kTsUnitSeconds;
    return true;
  }
  if (text[pos] != u'.' || pos + 1 >= text.size()) return false;
  ++pos;
  int millis = 0;
  int fractionDigits = 0;
  for (; pos < text.size(); ++pos, ++fractionDigits) {
    if (!IsDigit(text[pos])) return false;
    // Later digits are still checked but add nothing, so the fraction is cut, not rounded. "1.5"
    // collects 5, is scaled to 500 below and yields 1500; "1.2349" yields 1234.
    if (fractionDigits < 3) millis = millis * 10 + (text[pos] - u'0');
  }
  for (int i = fractionDigits; i < 3; ++i) millis *= 10;
  // A product beyond 64 bits would wrap into a plausible date; saturate so the range check
  // refuses it instead.
  int64_t total = whole > (INT64_MAX - millis) / 1000 ? INT64_MAX : whole * 1000 + millis;
  value = negative ? -total : total;
  unit = kTsUnitMillis;
  hasFraction = true;
  return true;
}

// A unit other than kTsUnitMillis is read as seconds. The range checks come first because they
// also keep the multiplication into ticks within 64 bits.
bool UnixToSystemTime(int64_t value, int32_t unit, CalendarTime& out, text::ErrBuf err) {
  out = CalendarTime{};
  err.Clear();
  int64_t seconds = value;
  int64_t millis = 0;
  if (unit == kTsUnitMillis) {
    if (value < kMinUnixMillis || value > kMaxUnixMillis) {
      err.Set(u"毫秒时间戳超出可表示范围");
      return false;
    }
    seconds = FloorDiv(value, 1000);
    millis = value - seconds * 1000;
  } else if (value < kMinUnixSeconds || value > kMaxUnixSeconds) {
    err.Set(u"秒时间戳超出可表示范围");
    return false;
  }
  int64_t ticks = (seconds + platform::kUnixEpochSince1601) * platform::kTicksPerSecond;
  if (!FileTimeToCalendar(ticks, out)) {
    err.Set(u"时间戳超出可表示范围");
    return false;
  }
  // The ticks were built from whole seconds, so the milliseconds have to be put back here. For -1
  // ms that is second -1 plus 999.
  out.millisecond = static_cast<uint16_t>(millis);
  return true;
}

// Walks pattern and text together, with literals matching exactly. Fields are stored as read,
// without range checks, which ReadDateText makes afterwards; when the match fails, out may be
// partly filled.
bool MatchDateFormat(std::u16string_view text, std::u16string_view pattern, CalendarTime& out) {
  out = CalendarTime{};
  size_t tp = 0;
  bool hasYear = false, hasMonth = false, hasDay = false;
  for (size_t pp = 0; pp < pattern.size(); ++pp) {
    char16_t c = pattern[pp];
    if (c != u'%') {
      if (tp >= text.size() || text[tp] != c) return false;
      ++tp;
      continue;
    }
    if (++pp >= pattern.size()) return false;
    int v = 0;
    switch (pattern[pp]) {
      case u'Y':
        if (!ReadDigits(text, tp, 4, 4, v)) return false;
        out.year = static_cast<uint16_t>(v);
        hasYear = true;
        break;
      case u'y':
        if (!ReadDigits(text, tp, 1, 2, v)) return false;
        // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970.
        out.year = static_cast<uint16_t>(v < 70 ? 2000 + v : 1900 + v);
        hasYear = true;
        break;
      case u'm':
        if (!ReadDigits(text, tp, 1, 2, v)) return false;
        out.month = static_cast<uint16_t>(v);
        hasMonth = true;
        break;
      case u'd':
        if (!ReadDigits(text, tp, 1, 2, v)) return false;
        out.day = static_cast<uint16_t>(v);
        hasDay = true;
        break;
      case u'H':
        if (!ReadDigits(text, tp, 1, 2, v)) return false;
        out.hour = static_cast<uint16_t>(v);
        break;
      case u'M':
        if (!ReadDigits(text, tp, 1, 2, v)) return false;
        out.minute = static_cast<uint16_t>(v);
        break;
      case u'S':
        if (!ReadDigits(text, tp, 1, 2, v)) return false;
        out.second = static_cast<uint16_t>(v);
        // Seconds may carry a fraction that the pattern does not mention. Up to 9 digits are
        // consumed and the first three kept, so ".5" is 500 ms. A dot without a digit after it is
        // left for the pattern.
        if (tp + 1 < text.size() && text[tp] == u'.' && IsDigit(text[tp + 1])) {
          ++tp;
          int ms = 0, n = 0;
          for (; n < 9 && tp < text.size() && IsDigit(text[tp]); ++n, ++tp) {
            if (n < 3) ms = ms * 10 + (text[tp] - u'0');
          }
          for (; n < 3; ++n) ms *= 10;
          out.millisecond = static_cast<uint16_t>(ms);
        }
        break;
      case u'L': {
        size_t start = tp;
        if (!ReadDigits(text, tp, 1, 3, v)) return false;
        // The digits are a decimal fraction, so short ones are scaled up: "5" is 500 ms and "25"
        // is 250.
        for (size_t n = tp - start; n < 3; ++n) v *= 10;
        out.millisecond = static_cast<uint16_t>(v);
        break;
      }
      case u'%':
        if (tp >= text.size() || text[tp] != u'%') return false;
        ++tp;
        break;
      default:
        return false;
    }
  }
  // Leftover text or a missing year, month or day is a failure; time fields the pattern lacks keep
  // their defaults.
  return tp == text.size() && hasYear && hasMonth && hasDay;
}

bool ReadDateText(std::u16string_view input, std::u16string_view pattern, CalendarTime& utc,
                  text::ErrBuf err) {
  utc = CalendarTime{};
  err.Clear();
  std::u16string_view s = Trim(input.substr(0, kMaxInputUnits));
  if (s.empty()) {
    err.Set(u"日期文本为空");
    return false;
  }
  int offsetMinutes = 0;
  size_t n = s.size();
  // These helpers index s with positions based on n, its length before the zone is removed, so the
  // tests must run before the suffix is cut off.
  auto digit = [&](size_t i) { return IsDigit(s[i]); };
  auto num2 = [&](size_t i) { return (s[i] - u'0') * 10 + (s[i + 1] - u'0'); };
  auto sign = [&](size_t i) { return s[i] == u'+' ? 1 : s[i] == u'-' ? -1 : 0; };
  if (s.back() == u'Z' || s.back() == u'z') {
    s.remove_suffix(1);
  } else if (n >= 6 && sign(n - 6) && digit(n - 5) && digit(n - 4) && s[n - 3] == u':' &&
             digit(n - 2) && digit(n - 1)) {
    // "+05:30" gives 5 * 60 + 30 = 330 minutes, and "-05:30" gives -330.
    offsetMinutes = sign(n - 6) * (num2(n - 5) * 60 + num2(n - 2));
    s.remove_suffix(6);
  } else if (n >= 5 && sign(n - 5) && digit(n - 4) && digit(n - 3) && digit(n - 2) &&
             digit(n - 1)) {
    offsetMinutes = sign(n - 5) * (num2(n - 4) * 60 + num2(n - 2));
    s.remove_suffix(5);
  }
  // A blank may stand between the time and the zone; it would otherwise be left over and fail the
  // match.
  s = TrimEnd(s);
  if (s.empty()) {
    err.Set(u"日期文本为空");
    return false;
  }

  CalendarTime written;
  bool matched = false;
  if (!pattern.empty()) {
    matched = MatchDateFormat(s, pattern, written);
  } else {
    for (std::u16string_view builtIn : kBuiltInPatterns) {
      if ((matched = MatchDateFormat(s, builtIn, written))) break;
    }
  }
  if (!matched) {
    err.Set(u"日期文本无法按默认格式或指定格式串解析");
    return false;
  }
  // Catches fields that are wrong for any month, such as month 13. A day missing only from its own
  // month, such as April 31, gets a separate message from the conversion below.
  if (written.year <= 1600 || written.month < 1 || written.month > 12 || written.day < 1 ||
      written.day > 31 || written.hour > 23 || written.minute > 59 || written.second > 59) {
    err.Set(u"日期或时间字段超出合法范围");
    return false;
  }
  int64_t ticks = 0;
  if (!CalendarToFileTime(written, ticks)) {
    err.Set(u"日期不存在（例如非闰年的 2 月 29 日）");
    return false;
  }
  // The offset is how far the written time is ahead of UTC, so it is subtracted: 10:00+02:00
  // becomes 08:00 UTC.
  ticks -= static_cast<int64_t>(offsetMinutes) * 60 * platform::kTicksPerSecond;
  // The shift can push a valid date out of range, as with 1601-01-01 00:00+01:00, so the limits
  // are tested after it.
  if (ticks < 0 || ticks / platform::kTicksPerSecond > kMaxSecondsSince1601 ||
      !FileTimeToCalendar(ticks, utc)) {
    utc = CalendarTime{};
    err.Set(u"日期超出可表示范围");
    return false;
  }
  return true;
}

bool FormatDateTime(const CalendarTime& time, std::u16string_view pattern, char16_t* dest,
                    int32_t capacity, text::ErrBuf err) {
  err.Clear();
  if (!dest || capacity < 1) {
    err.Set(u"格式化输出超出容量");
    return false;
  }
  dest[0] = 0;
  if (pattern.empty()) pattern = kDefaultPattern;
  int32_t n = 0;
  // A failure leaves an empty string, not the part written so far.
  auto fail = [&](std::u16string_view message) {
    dest[0] = 0;
    err.Set(message);
    return false;
  };
  constexpr std::u16string_view kOverflow = u"格式化输出超出容量";
  for (size_t pp = 0; pp < pattern.size(); ++pp) {
    char16_t c = pattern[pp];
    if (c != u'%') {
      // One unit is kept back for the terminator; AppendNumber keeps to the same limit.
      if (n >= capacity - 1) return fail(kOverflow);
      dest[n++] = c;
      continue;
    }
    if (++pp >= pattern.size()) return fail(u"日期格式串以 % 结尾");
    bool ok = true;
    switch (pattern[pp]) {
      case u'Y': ok = AppendNumber(dest, capacity, n, time.year, 4); break;
      case u'y': ok = AppendNumber(dest, capacity, n, time.year % 100, 2); break;
      case u'm': ok = AppendNumber(dest, capacity, n, time.month, 2); break;
      case u'd': ok = AppendNumber(dest, capacity, n, time.day, 2); break;
      case u'H': ok = AppendNumber(dest, capacity, n, time.hour, 2); break;
      case u'M': ok = AppendNumber(dest, capacity, n, time.minute, 2); break;
      case u'S': ok = AppendNumber(dest, capacity, n, time.second, 2); break;
      case u'L': ok = AppendNumber(dest, capacity, n, time.millisecond, 3); break;
      case u'%':
        ok = n < capacity - 1;
        if (ok) dest[n++] = u'%';
        break;
      default:
        return fail(u"日期格式串包含未知标记（仅支持 %Y %y %m %d %H %M %S %L %%）");
    }
    if (!ok) return fail(kOverflow);
  }
  dest[n] = 0;
  return true;
}

void FormatUtcOffset(int32_t minutes, char16_t* dest, int32_t capacity) {
  if (!dest || capacity < 1) return;
  // Widened first because the lowest 32-bit value has no positive counterpart. The sign is written
  // separately, so -90 becomes "-01:30". A short destination gets a cut text, not an error.
  int64_t magnitude = minutes < 0 ? -static_cast<int64_t>(minutes) : minutes;
  char16_t text[32];
  int32_t len = 0;
  text[len++] = minutes >= 0 ? u'+' : u'-';
  AppendNumber(text, 32, len, static_cast<int>(magnitude / 60), 2);
  text[len++] = u':';
  AppendNumber(text, 32, len, static_cast<int>(magnitude % 60), 2);
  int32_t n = 0;
  for (; n < len && n < capacity - 1; ++n) dest[n] = text[n];
  dest[n] = 0;
}

bool TsConvert(std::u16string_view input, std::u16string_view pattern, TsResult& result,
               text::ErrBuf err, int unitMode) {
  result = TsResult{};
  err.Clear();
  // Callers see either a complete result or a reset one; the message stays in err.
  auto fail = [&] {
    result = TsResult{};
    return false;
  };
  std::u16string_view s = Trim(input.substr(0, kMaxInputUnits));

  int64_t value = 0;
  int32_t unit = kTsUnitSeconds;
  bool fromNumber = true;
  bool haveNumber = false;
  CalendarTime utc;
  if (s.empty()) {
    if (!TsNow(value, err)) return fail();
    haveNumber = true;
  } else {
    // Only a first filter. "2024-01-02" passes it, but ReadTimestampNumber stops at the inner
    // hyphen and the text is then read as a date. Digits alone are tried as a timestamp before a
    // pattern is considered.
    std::u16string_view body = s.front() == u'-' ? s.substr(1) : s;
    bool numeric = !body.empty();
    for (char16_t c : body) numeric = numeric && (IsDigit(c) || c == u'-' || c == u'.');
    bool hasFraction = false;
    if (numeric && ReadTimestampNumber(s, hasFraction, unit, value)) {
      haveNumber = true;
      // Any other unitMode keeps the unit guessed from the digit count.
      if (unitMode == kTsUnitSeconds || unitMode == kTsUnitMillis) {
        if (!hasFraction) {
          unit = unitMode;
        } else if (unitMode == kTsUnitMillis) {
          // A fraction of a millisecond is below the resolution: dropped toward zero, as digits
          // past the third are under seconds.
          value /= 1000;
          unit = kTsUnitMillis;
        }
        // Seconds with a fraction stay as read: milliseconds.
      }
    }
  }
  if (haveNumber) {
    if (!UnixToSystemTime(value, unit, utc, err)) return fail();
  } else {
    if (!ReadDateText(s, pattern, utc, err)) return fail();
    int64_t millis = 0;
    if (!CalendarToUnixMillis(utc, millis, err)) return fail();
    // A date on a whole second is reported in seconds, otherwise in milliseconds. The unit also
    // decides below whether the ISO text shows milliseconds.
    if (millis % 1000 == 0) {
      value = millis / 1000;
      unit = kTsUnitSeconds;
    } else {
      value = millis;
      unit = kTsUnitMillis;
    }
    fromNumber = false;
  }

  std::u16string_view outPattern =
      pattern.empty() ? kDefaultPattern : pattern.substr(0, kMaxOutputPatternUnits);

  int64_t utcMillis = 0;
  int64_t utcTicks = 0;
  CalendarToFileTime(utc, utcTicks);
  utcMillis = UnixMillisFromTicks(utcTicks);
  int32_t offsetSeconds = 0;
  CalendarTime local = utc;
  int32_t offsetMinutes = 0;
  // The offset is asked for at the converted instant, not for today, so it can follow daylight
  // saving. If it is unavailable, local stays equal to UTC with offset 0.
  if (platform::LocalOffsetAt(FloorDiv(utcMillis, 1000), offsetSeconds)) {
    local = CalendarFromUnixMillis(utcMillis + static_cast<int64_t>(offsetSeconds) * 1000);
    // The local time uses the full seconds, while the reported offset is cut to minutes: 3208
    // seconds are shown as 53 minutes.
    offsetMinutes = offsetSeconds / 60;
  }

  result.value = value;
  result.unit = unit;
  result.fromNumber = fromNumber;
  result.utc = utc;
  result.local = local;
  result.offset = offsetMinutes;
  if (!FormatDateTime(utc, outPattern, result.utcText, kTsTextCapacity, err) ||
      !FormatDateTime(local, outPattern, result.localText, kTsTextCapacity, err)) {
    return fail();
  }
  int32_t isoLength = 0;
  if (!FormatDateTime(utc, unit == kTsUnitMillis ? kIsoMillisPattern : kIsoPattern,
                      result.isoText, kTsTextCapacity, err)) {
    return fail();
  }
  while (result.isoText[isoLength]) ++isoLength;
  // Z takes the place of the terminator, which moves one unit on. The longer ISO form has 23
  // units, so kTsTextCapacity must be at least 25.
  result.isoText[isoLength] = u'Z';
  result.isoText[isoLength + 1] = 0;
  FormatUtcOffset(offsetMinutes, result.offsetText, kTsOffsetCapacity);
  return true;
}

}  // namespace tools
