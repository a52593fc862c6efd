/*
 * Runs the timestamp command through its two front ends, the command line and the page, and
 * compares replies and exit codes. Rows pair arguments with the exact text or JSON, and a scoped
 * zone fixes the local time wherever it is compared. The page tests also fix or break the clock
 * through a scoped source, while the command line's present time is only bracketed between two
 * readings of the system clock.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "platform/clock.h"
#include "harness/test_util.h"
#include "text/utf8.h"

namespace {

using harness::ScopedTz;

bool FixedClock(int64_t& ticks) {
  // The 9990000 ticks are 0.999 s, so a result of 1700000000 shows that the clock is cut to whole
  // seconds and not rounded up. The added constant moves the Unix second to a count from 1601.
  ticks = (1700000000 + platform::kUnixEpochSince1601) * platform::kTicksPerSecond + 9990000;
  return true;
}
bool BrokenClock(int64_t& ticks) {
  ticks = 0;
  return false;
}
// Installs a clock source for one test. The destructor also runs when an assertion returns early,
// so no later test sees the false time. It sets null and not the previous source, so scopes do not
// nest.
class ScopedClock {
 public:
  explicit ScopedClock(platform::ClockSource source) { platform::SetClockForTest(source); }
  ~ScopedClock() { platform::SetClockForTest(nullptr); }
};

// Exit code 0 is a conversion, 1 a refused value or pattern and 2 a usage error. autoUnit tells
// numbers from date texts, not whether a unit was forced: -1 with --unit ms reports true, the
// converted dates report false. --format changes the UTC and local texts but not the ISO text.
TEST(TsCli, TextAndJsonOutput) {
  ScopedTz tz("Asia/Shanghai");
  const harness::CliCase rows[] = {
      {{"--ts", "1700000000"},
       "值：1700000000 (秒)\r\nUTC：2023-11-14 22:13:20\r\n本地：2023-11-15 06:13:20\r\n"
       "时区偏移：+08:00\r\nISO：2023-11-14T22:13:20Z\r\n",
       0},
      {{"--ts=1700000000123", "--utc"},
       "值：1700000000123 (毫秒)\r\nUTC：2023-11-14 22:13:20\r\nISO：2023-11-14T22:13:20.123Z\r\n", 0},
      {{"--ts", "-1", "--unit", "ms", "--json"},
       R"({"ok":true,"tool":"ts","value":-1,"unit":"ms","autoUnit":true,"utc":"1969-12-31 23:59:59",)"
       R"("local":"1970-01-01 07:59:59","offset":"+08:00","iso":"1969-12-31T23:59:59.999Z"})"
       "\r\n",
       0},
      {{"--json", "--ts", "2024-01-01T08:00:00+08:00"},
       R"({"ok":true,"tool":"ts","value":1704067200,"unit":"s","autoUnit":false,"utc":"2024-01-01 00:00:00",)"
       R"("local":"2024-01-01 08:00:00","offset":"+08:00","iso":"2024-01-01T00:00:00Z"})"
       "\r\n",
       0},
      {{"--ts", "5/1/2024", "--format", "%d/%m/%Y", "--out", "json"},
       R"({"ok":true,"tool":"ts","value":1704412800,"unit":"s","autoUnit":false,"utc":"05/01/2024",)"
       R"("local":"05/01/2024","offset":"+08:00","iso":"2024-01-05T00:00:00Z"})"
       "\r\n",
       0},
      // A later bare argument replaces an earlier one; an empty --format means none.
      {{"--ts", "1", "0", "--format=", "--utc"},
       "值：0 (秒)\r\nUTC：1970-01-01 00:00:00\r\nISO：1970-01-01T00:00:00Z\r\n", 0},
      {{"--ts", "1.5", "--unit", "SEC", "--utc"},
       "值：1500 (毫秒)\r\nUTC：1970-01-01 00:00:01\r\nISO：1970-01-01T00:00:01.500Z\r\n", 0},
      {{"--ts", "253402300799", "--unit", "s", "--utc"},
       "值：253402300799 (秒)\r\nUTC：9999-12-31 23:59:59\r\nISO：9999-12-31T23:59:59Z\r\n", 0},
      {{"--ts", "253402300800", "--unit", "s"}, "错误: 秒时间戳超出可表示范围\r\n", 1},
      {{"--ts", "2023-02-29", "--json"},
       R"({"ok":false,"tool":"ts","error":"日期不存在（例如非闰年的 2 月 29 日）"})"
       "\r\n",
       1},
      {{"--ts", "1700000000", "--format", "%Y\"%Q"},
       "错误: 日期格式串包含未知标记（仅支持 %Y %y %m %d %H %M %S %L %%）\r\n", 1},
      // Output texts go through the JSON escaper.
      {{"--ts", "0", "--format", "%Y\"\\\t", "--json"},
       R"({"ok":true,"tool":"ts","value":0,"unit":"s","autoUnit":true,"utc":"1970\"\\\t",)"
       R"("local":"1970\"\\\t","offset":"+08:00","iso":"1970-01-01T00:00:00Z"})"
       "\r\n",
       0},
      {{"--ts", "1700000000", "--unit", "minutes"}, "参数错误，使用 --help 查看用法\r\n", 2},
  };
  harness::ExpectCliCases(rows);
}

// The two values are one second apart across the start of summer time in New York: 06:59:59 UTC is
// 01:59:59 at -05:00, and 07:00:00 UTC is 03:00:00 at -04:00. The offset belongs to the converted
// instant, not to the present.
TEST(TsCli, ZoneComesFromTheEnvironment) {
  ScopedTz tz("America/New_York");
  const harness::CliCase rows[] = {
      {{"--ts", "1710053999", "--format", "%H:%M:%S"},
       "值：1710053999 (秒)\r\nUTC：06:59:59\r\n本地：01:59:59\r\n时区偏移：-05:00\r\n"
       "ISO：2024-03-10T06:59:59Z\r\n",
       0},
      {{"--ts", "1710054000", "--format", "%H:%M:%S"},
       "值：1710054000 (秒)\r\nUTC：07:00:00\r\n本地：03:00:00\r\n时区偏移：-04:00\r\n"
       "ISO：2024-03-10T07:00:00Z\r\n",
       0},
  };
  harness::ExpectCliCases(rows);
}

// Without a value the command converts the system clock's current second.
TEST(TsCli, NoValueIsNow) {
  // The second may change during the run, so the value is held between a reading before it and one
  // after it.
  int64_t before = time(nullptr);
  harness::CliRun run = harness::RunQuenlar({"--ts", "--json"});
  int64_t after = time(nullptr);
  ASSERT_EQ(run.code, 0);
  const std::string head = R"({"ok":true,"tool":"ts","value":)";
  // Searching backwards from position 0 tests just the start of the text. The digits then run from
  // the end of head to the next comma.
  ASSERT_EQ(run.out.rfind(head, 0), 0u) << run.out;
  size_t end = run.out.find(',', head.size());
  int64_t value = std::stoll(run.out.substr(head.size(), end - head.size()));
  EXPECT_GE(value, before);
  EXPECT_LE(value, after);
  EXPECT_NE(run.out.find(R"("unit":"s","autoUnit":true)"), std::string::npos);
}

// Page replies give the unit as 0 or 1 where the command line writes s or ms, and a success
// carries a message too. Apart from that, both show the same engine results.
TEST(TsPage, Replies) {
  ScopedTz tz("Asia/Kolkata");
  ScopedClock clock(FixedClock);
  // Shared by the rows that must end at the same instant, whether it comes from --value or from
  // the fixed clock. 22:13:20 plus 05:30 is 03:43:20 on the next day.
  const std::string now1700 =
      R"({"ok":true,"value":1700000000,"unit":0,"autoUnit":true,"utc":"2023-11-14 22:13:20",)"
      R"("local":"2023-11-15 03:43:20","offset":"+05:30","iso":"2023-11-14T22:13:20Z","message":"转换完成"})";
  // The arguments form one command line, so its parser handles the quotes: "" is an empty value
  // and \" a literal quote. A missing or empty value is answered with a request for input and does
  // not mean the present time.
  const harness::PageCase rows[] = {
      {"--ui ts --value 1700000000", now1700, 0},
      {"--ui TS --format 默认 --value 1700000000", now1700, 0},
      {"--ui ts --format \"\" --value 1700000000", now1700, 0},
      {"--ui ts --value 1700000000123 --unit MILLIS",
       R"({"ok":true,"value":1700000000123,"unit":1,"autoUnit":true,"utc":"2023-11-14 22:13:20",)"
       R"("local":"2023-11-15 03:43:20","offset":"+05:30","iso":"2023-11-14T22:13:20.123Z","message":"转换完成"})",
       0},
      // "sec" is no page word: automatic, so 13 digits are milliseconds.
      {"--ui ts --unit sec --value 1700000000123",
       R"({"ok":true,"value":1700000000123,"unit":1,"autoUnit":true,"utc":"2023-11-14 22:13:20",)"
       R"("local":"2023-11-15 03:43:20","offset":"+05:30","iso":"2023-11-14T22:13:20.123Z","message":"转换完成"})",
       0},
      {"--ui ts --unit Seconds --value 1700000000123", R"({"ok":false,"message":"秒时间戳超出可表示范围"})", 1},
      {"--ui ts --value \"2024-01-01 00:00:00.250\"",
       R"({"ok":true,"value":1704067200250,"unit":1,"autoUnit":false,"utc":"2024-01-01 00:00:00",)"
       R"("local":"2024-01-01 05:30:00","offset":"+05:30","iso":"2024-01-01T00:00:00.250Z","message":"转换完成"})",
       0},
      {"--ui ts --value 1.5 --unit ms",
       R"({"ok":true,"value":1,"unit":1,"autoUnit":true,"utc":"1970-01-01 00:00:00",)"
       R"("local":"1970-01-01 05:30:00","offset":"+05:30","iso":"1970-01-01T00:00:00.001Z","message":"转换完成"})",
       0},
      // The pattern reads the value and writes both texts; a quote in it is escaped in the reply.
      {"--ui ts --value 5/1/2024\\\" --format %d/%m/%Y\\\"",
       R"({"ok":true,"value":1704412800,"unit":0,"autoUnit":false,"utc":"05/01/2024\"","local":"05/01/2024\"",)"
       R"("offset":"+05:30","iso":"2024-01-05T00:00:00Z","message":"转换完成"})",
       0},
      {"--ui ts --value 2024-01-05 --format %d/%m/%Y",
       R"({"ok":false,"message":"日期文本无法按默认格式或指定格式串解析"})", 1},
      {"--ui ts", R"({"ok":false,"message":"请输入 Unix 时间戳或日期文本"})", 1},
      {"--ui ts --value \"\"", R"({"ok":false,"message":"请输入 Unix 时间戳或日期文本"})", 1},
      {"--ui ts --value", R"({"ok":false,"message":"请输入 Unix 时间戳或日期文本"})", 1},
      // --now anywhere: the clock's whole second, forced to seconds, whatever the value and unit.
      {"--ui ts --now", now1700, 0},
      {"--ui ts --value 5 --unit ms --now", now1700, 0},
      {"--ui ts --now --format %H:%M",
       R"({"ok":true,"value":1700000000,"unit":0,"autoUnit":true,"utc":"22:13","local":"03:43",)"
       R"("offset":"+05:30","iso":"2023-11-14T22:13:20Z","message":"转换完成"})",
       0},
  };
  harness::ExpectPageCases(rows);
}

// A value of one blank is not empty to the page, so it reaches the converter, which trims it and
// asks the clock. Both rows therefore report the clock's failure.
TEST(TsPage, BrokenClock) {
  ScopedClock clock(BrokenClock);
  const harness::PageCase rows[] = {
      {"--ui ts --now", R"({"ok":false,"message":"日期时间无法换算为时间戳"})", 1},
      {"--ui ts --value \" \"", R"({"ok":false,"message":"日期时间无法换算为时间戳"})", 1},
  };
  harness::ExpectPageCases(rows);
}

}  // namespace
