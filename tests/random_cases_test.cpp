// The --uuid and --rand commands and the uuid and rand page sub-commands.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frontend/cli_options.h"
#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "platform/output.h"
#include "platform/random.h"
#include "text/utf8.h"
#include "tools/random.h"

namespace {

using harness::CliCase;
using harness::PageCase;

const std::string kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

TEST(UuidCommand, RefusesCountsOutsideTheRange) {
  const std::string text = "错误: UUID 数量必须在 1~10000 之间\r\n";
  const std::string json =
      "{\"ok\":false,\"tool\":\"uuid\",\"error\":\"UUID 数量必须在 1~10000 之间\"}\r\n";
  const CliCase rows[] = {
      {{"--uuid", "--count", "0"}, text, 2},
      {{"--uuid", "10001"}, text, 2},
      {{"--uuid", "5x"}, text, 2},
      {{"--uuid", "-3"}, text, 2},
      {{"--uuid", "--count=abc"}, text, 2},
      {{"--uuid", "99999999999"}, text, 2},
      {{"--uuid", "0", "--json"}, json, 2},
      {{"--uuid", "--count", "0", "--out", "json"}, json, 2},
  };
  harness::ExpectCliCases(rows);
}

TEST(UuidCommand, PrintsTheAskedNumberOfUuids) {
  struct Row {
    std::vector<std::string> args;
    std::string pattern;
    int lines;
  };
  const std::string one = "\"" + kUuid + "\"";
  const Row rows[] = {
      {{"--uuid"}, "(" + kUuid + "\r\n){1}", 1},
      {{"--uuid", "3"}, "(" + kUuid + "\r\n){3}", 3},
      {{"--count", "2", "--uuid"}, "(" + kUuid + "\r\n){2}", 2},
      {{"--uuid", "1", "--json"},
       "\\{\"ok\":true,\"tool\":\"uuid\",\"results\":\\[" + one + "\\]\\}\r\n", 1},
      {{"--uuid", "3", "--json"},
       "\\{\"ok\":true,\"tool\":\"uuid\",\"results\":\\[" + one + "," + one + "," + one +
           "\\]\\}\r\n",
       3},
  };
  for (const Row& row : rows) {
    harness::CliRun run = harness::RunQuenlar(row.args);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(std::regex_match(run.out, std::regex(row.pattern))) << run.out;
  }
}

TEST(UuidCommand, TenThousandDistinctLines) {
  harness::CliRun run = harness::RunQuenlar({"--uuid", "10000"});
  ASSERT_EQ(run.code, 0);
  ASSERT_EQ(run.out.size(), 10000u * 38);
  const std::regex shape(kUuid);
  std::set<std::string> seen;
  for (size_t at = 0; at < run.out.size(); at += 38) {
    std::string line = run.out.substr(at, 36);
    ASSERT_EQ(run.out.substr(at + 36, 2), "\r\n");
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), 10000u);
}

TEST(RandCommand, RefusesLengthsOutsideTheRange) {
  const std::string text = "错误: 随机串长度必须在 1~4096 之间\r\n";
  const CliCase rows[] = {
      {{"--rand", "--length", "0"}, text, 2},
      {{"--rand", "4097"}, text, 2},
      {{"--rand", "--length", "1x"}, text, 2},
      {{"--rand", "--length", "4097", "--json"},
       "{\"ok\":false,\"tool\":\"rand\",\"error\":\"随机串长度必须在 1~4096 之间\"}\r\n", 2},
  };
  harness::ExpectCliCases(rows);
}

TEST(RandCommand, DrawsFromTheChosenClasses) {
  struct Row {
    std::vector<std::string> args;
    std::string pattern;
  };
  const Row rows[] = {
      // Without class switches: digits and both letter cases.
      {{"--rand"}, "[0-9a-zA-Z]{16}\r\n"},
      {{"--rand", "300"}, "[0-9a-zA-Z]{300}\r\n"},
      {{"--rand", "--length", "200", "--symbol"}, "[-!@#$%^&*()_=+\\[\\]{};:,.?/]{200}\r\n"},
      {{"--rand", "--lower", "--digits", "--length", "4096"}, "[0-9a-z]{4096}\r\n"},
      {{"--rand", "--upper", "--chars", "", "--length", "50"}, "[A-Z]{50}\r\n"},
      {{"--rand", "--digits", "--chars", "\"\\", "--length", "300"}, "[0-9\"\\\\]{300}\r\n"},
      {{"--rand", "5", "--json"},
       "\\{\"ok\":true,\"tool\":\"rand\",\"length\":5,\"result\":\"[0-9a-zA-Z]{5}\"\\}\r\n"},
      // Extra quote and backslash bytes are escaped in JSON.
      {{"--rand", "--digits", "--chars", "\"\\", "--length", "300", "--json"},
       "\\{\"ok\":true,\"tool\":\"rand\",\"length\":300,\"result\":\"([0-9]|\\\\\"|\\\\\\\\){300}\""
       "\\}\r\n"},
  };
  for (const Row& row : rows) {
    harness::CliRun run = harness::RunQuenlar(row.args);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(std::regex_match(run.out, std::regex(row.pattern))) << run.out;
  }
  // Both chosen classes appear in a long string (a miss has probability below 1e-40).
  harness::CliRun mixed = harness::RunQuenlar({"--rand", "--lower", "--digits", "--length", "300"});
  EXPECT_NE(mixed.out.find_first_of("0123456789"), std::string::npos);
  EXPECT_NE(mixed.out.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST(UuidPage, ClampsTheCountReadLikeWcstol) {
  struct Row {
    std::string line;
    int count;
  };
  const Row rows[] = {
      {"--ui uuid", 1},
      {"--ui uuid --count abc", 1},
      {"--ui uuid --count 3x", 3},
      {"--ui uuid --count \"  +4\"", 4},
      {"--ui uuid --count 0", 1},
      {"--ui uuid --count -7", 1},
      {"--ui uuid --count 1000", 1000},
      {"--ui uuid --count 5000", 1000},
      {"--ui uuid --count 99999999999", 1000},
      {"--ui UUID --COUNT 2", 2},
  };
  const std::regex reply("\\{\"ok\":true,\"result\":\"(.*)\",\"count\":([0-9]+)\\}");
  const std::regex one(kUuid);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    harness::PageRun run = harness::CallPage(row.line);
    EXPECT_EQ(run.code, 0);
    std::string text = text::Utf16ToUtf8(run.reply);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, reply)) << text.substr(0, 200);
    EXPECT_EQ(m[2].str(), std::to_string(row.count));
    // UUIDs joined by an escaped CR LF, none after the last.
    std::string joined = m[1].str();
    int found = 0;
    for (size_t at = 0;; at += 36 + 4) {
      ASSERT_TRUE(std::regex_match(joined.substr(at, 36), one));
      ++found;
      if (at + 36 == joined.size()) break;
      ASSERT_EQ(joined.substr(at + 36, 4), "\\r\\n");
    }
    EXPECT_EQ(found, row.count);
  }
}

TEST(RandPage, RefusesWithEngineMessages) {
  const PageCase rows[] = {
      {"--ui rand", "{\"ok\":false,\"message\":\"请至少选择一类字符集\"}", 1},
      {"--ui rand --length 8 --chars \"\"", "{\"ok\":false,\"message\":\"请至少选择一类字符集\"}", 1},
      {"--ui rand --length 5000 --digits",
       "{\"ok\":false,\"message\":\"随机字符串长度必须在 1~4096 之间\"}", 1},
      {"--ui rand --length 0 --digits",
       "{\"ok\":false,\"message\":\"随机字符串长度必须在 1~4096 之间\"}", 1},
      {"--ui rand --length -3 --digits",
       "{\"ok\":false,\"message\":\"随机字符串长度必须在 1~4096 之间\"}", 1},
      // A single-entry pool makes the answer exact.
      {"--ui rand --chars x", "{\"ok\":true,\"result\":\"xxxxxxxxxxxxxxxx\"}", 0},
      {"--ui rand --chars x --length abc", "{\"ok\":true,\"result\":\"xxxxxxxxxxxxxxxx\"}", 0},
      {"--ui rand --length 3x --chars x", "{\"ok\":true,\"result\":\"xxx\"}", 0},
      {"--ui rand --length \" 2\" --chars \"\\\"\"", "{\"ok\":true,\"result\":\"\\\"\\\"\"}", 0},
  };
  harness::ExpectPageCases(rows);
}

TEST(RandPage, DrawsOnlyFromTheFlaggedClasses) {
  struct Row {
    std::string line;
    std::string pattern;
  };
  const Row rows[] = {
      {"--ui rand --lower", "[a-z]{16}"},
      {"--ui rand --digits --upper --length 500", "[0-9A-Z]{500}"},
      {"--ui rand --symbol --length 100", "[-!@#$%^&*()_=+\\[\\]{};:,.?/]{100}"},
      {"--ui rand --digits --chars ab --length 4096", "[0-9ab]{4096}"},
      // The pool is one of bytes: a character outside ASCII enters as its UTF-8 bytes, so a
      // drawn string may hold broken sequences, which the reply shows as U+FFFD.
      {"--ui rand --chars é --length 64", "(é|\xEF\xBF\xBD)+"},
  };
  const std::regex reply("\\{\"ok\":true,\"result\":\"(.*)\"\\}");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    harness::PageRun run = harness::CallPage(row.line);
    EXPECT_EQ(run.code, 0);
    std::string text = text::Utf16ToUtf8(run.reply);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, reply)) << text;
    EXPECT_TRUE(std::regex_match(m[1].str(), std::regex(row.pattern))) << m[1].str();
  }
}

// A generator that fails from the chosen call on; safe for the command's worker threads.
class FailingSource : public platform::RandomSource {
 public:
  explicit FailingSource(int failFrom) : failFrom_(failFrom) {
    platform::SetRandomSourceForTest(this);
  }
  ~FailingSource() override { platform::SetRandomSourceForTest(nullptr); }
  bool Fill(uint8_t* bytes, size_t size) override {
    int call = ++calls_;
    if (call >= failFrom_) return false;
    std::memset(bytes, 0x11 * ((call - 1) % 15 + 1), size);
    return true;
  }

 private:
  int failFrom_;
  std::atomic<int> calls_{0};
};

std::string Capture(int (*command)(const frontend::CliOptions&), const frontend::CliOptions& o,
                    int& code) {
  std::string sink;
  platform::SetOutputCaptureForTest(&sink);
  code = command(o);
  platform::SetOutputCaptureForTest(nullptr);
  return sink;
}

TEST(RandomFrontEnds, GeneratorFailureKeepsWhatWasWrittenAndReportsIt) {
  int code = 0;
  frontend::CliOptions uuid;
  uuid.command = frontend::Command::Uuid;
  uuid.count = 5;
  {
    FailingSource source(3);
    EXPECT_EQ(Capture(tools::RunUuidCommand, uuid, code),
              "11111111-1111-4111-9111-111111111111\r\n"
              "22222222-2222-4222-a222-222222222222\r\n"
              "错误: 随机数生成失败\r\n");
    EXPECT_EQ(code, 1);
  }
  uuid.jsonOutput = true;
  {
    FailingSource source(2);
    EXPECT_EQ(Capture(tools::RunUuidCommand, uuid, code),
              "{\"ok\":true,\"tool\":\"uuid\",\"results\":[\"11111111-1111-4111-9111-111111111111\""
              "{\"ok\":false,\"tool\":\"uuid\",\"error\":\"随机数生成失败\"}\r\n");
    EXPECT_EQ(code, 1);
  }
  frontend::CliOptions rand;
  rand.command = frontend::Command::Rand;
  {
    FailingSource source(4);
    EXPECT_EQ(Capture(tools::RunRandCommand, rand, code), "错误: 随机数生成失败\r\n");
    EXPECT_EQ(code, 1);
  }
  {
    FailingSource source(1);
    harness::PageRun run = harness::CallPage(std::string("--ui uuid --count 3"));
    EXPECT_EQ(text::Utf16ToUtf8(run.reply), "{\"ok\":false,\"message\":\"随机数生成失败\"}");
    EXPECT_EQ(run.code, 1);
  }
  {
    FailingSource source(2);
    harness::PageRun run = harness::CallPage(std::string("--ui rand --digits"));
    EXPECT_EQ(text::Utf16ToUtf8(run.reply), "{\"ok\":false,\"message\":\"随机数生成失败\"}");
    EXPECT_EQ(run.code, 1);
  }
}

// Large batches are made on several threads; a failure anywhere still leaves whole UUID lines
// followed by one error report.
TEST(RandomFrontEnds, GeneratorFailureInALargeBatch) {
  frontend::CliOptions uuid;
  uuid.command = frontend::Command::Uuid;
  uuid.count = 10000;
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    uuid.jsonOutput = json;
    FailingSource source(6000);
    int code = 0;
    std::string out = Capture(tools::RunUuidCommand, uuid, code);
    EXPECT_EQ(code, 1);
    const std::string line = json ? "(,?\"" + kUuid + "\")" : "(" + kUuid + "\r\n)";
    const std::string head = json ? "\\{\"ok\":true,\"tool\":\"uuid\",\"results\":\\[" : "";
    const std::string tail = json ? "\\{\"ok\":false,\"tool\":\"uuid\",\"error\":\"随机数生成失败\"\\}\r\n"
                                  : "错误: 随机数生成失败\r\n";
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, std::regex(head + "(" + line + "*)" + tail)))
        << out.substr(0, 200) << "..." << out.substr(out.size() > 200 ? out.size() - 200 : 0);
    std::string made = m[1].str();
    EXPECT_LT(std::count(made.begin(), made.end(), '-') / 4, 6000);
  }
}

}  // namespace
