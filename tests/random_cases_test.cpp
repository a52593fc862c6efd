// The --uuid and --rand commands and the uuid and rand page sub-commands.
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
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

// The expected pools in the tests below are built from these four sets. None of them holds a quote
// or backslash, so a result drawn only from them can be measured inside JSON without undoing
// escapes.
const std::string kDigits = "0123456789";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kSymbols = "!@#$%^&*()-_=+[]{};:,.?/";

// Accepts only lower-case hex with hyphens at 8, 13, 18 and 23. Index 14 must be the version digit
// 4 and index 19 one of the variant digits 8, 9, a or b.
bool IsUuid(std::string_view u) {
  if (u.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen != (u[i] == '-')) return false;
    if (!hyphen && kDigits.find(u[i]) == std::string::npos && (u[i] < 'a' || u[i] > 'f')) return false;
  }
  // The loop must run first: strchr also matches the terminating NUL, so a NUL at index 19 would
  // pass here had the hex check not refused it already.
  return u[14] == '4' && std::strchr("89ab", u[19]) != nullptr;
}

// Narrows s in place. The suffix is tested on what remains after the prefix, so the two cannot
// overlap. When only the suffix is wrong, s has already lost its prefix, so callers must not go on
// using it after false.
bool Strip(std::string_view& s, std::string_view prefix, std::string_view suffix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  if (!s.ends_with(suffix)) return false;
  s.remove_suffix(suffix.size());
  return true;
}

// The whole text must be items of open + UUID + close joined by between; answers how many, or
// -1 when the text has any other form. Distinct UUIDs are collected into seen when given.
int CountUuids(std::string_view s, std::string_view open, std::string_view close,
               std::string_view between, std::set<std::string>* seen = nullptr) {
  int count = 0;
  while (true) {
    // The separator is expected from the second item on. One that trails the last item leaves an
    // empty text, which fails the next size check and gives -1.
    if (count > 0 && !between.empty()) {
      if (!s.starts_with(between)) return -1;
      s.remove_prefix(between.size());
    }
    // The size check keeps the substr calls and remove_prefix below within the text. It also makes
    // an empty text answer -1 rather than 0.
    if (!s.starts_with(open) || s.size() < open.size() + 36 + close.size()) return -1;
    std::string_view u = s.substr(open.size(), 36);
    if (!IsUuid(u) || s.substr(open.size() + 36, close.size()) != close) return -1;
    // Duplicates still count as items, so callers compare the size of seen with the returned count
    // to detect repeats.
    if (seen) seen->insert(std::string(u));
    s.remove_prefix(open.size() + 36 + close.size());
    ++count;
    // The only successful exit: the text must end exactly after a complete item. With a close of
    // CR LF an item takes 38 bytes, so 114 bytes give 3.
    if (s.empty()) return count;
  }
}

// Compares bytes, so it suits ASCII sets only. An empty text passes, which is why callers check
// the length separately.
bool AllIn(std::string_view s, std::string_view allowed) {
  return s.find_first_not_of(allowed) == std::string_view::npos;
}

TEST(UuidCommand, RefusesCountsOutsideTheRange) {
  const std::string text = "错误: UUID 数量必须在 1~10000 之间\r\n";
  const std::string json =
      "{\"ok\":false,\"tool\":\"uuid\",\"error\":\"UUID 数量必须在 1~10000 之间\"}\r\n";
  // The rows cover both edges (0 and 10001), a negative number, trailing letters, no digits and a
  // number too large for 32 bits. Each is refused with exit code 2, not clamped as on the page.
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

TEST(UuidCommand, PrintsTheAskedNumberOfDistinctUuids) {
  struct Row {
    std::vector<std::string> args;
    bool json;
    int count;
  };
  const Row rows[] = {
      {{"--uuid"}, false, 1},
      {{"--uuid", "3"}, false, 3},
      {{"--count", "2", "--uuid"}, false, 2},
      {{"--uuid", "10000"}, false, 10000},
      {{"--uuid", "1", "--json"}, true, 1},
      {{"--uuid", "3", "--json"}, true, 3},
      {{"--uuid", "10000", "--out", "json"}, true, 10000},
  };
  for (const Row& row : rows) {
    // The first row has a single argument, so args[1] may be read only after the size check.
    SCOPED_TRACE(row.args[0] + " " + (row.args.size() > 1 ? row.args[1] : ""));
    harness::CliRun run = harness::RunQuenlar(row.args);
    EXPECT_EQ(run.code, 0);
    // The view points into run.out, so run must stay alive and unchanged while out is in use.
    std::string_view out = run.out;
    std::set<std::string> seen;
    if (row.json) {
      // A fatal assertion, because a failed Strip may leave out half cut and the count below would
      // then mislead.
      ASSERT_TRUE(Strip(out, "{\"ok\":true,\"tool\":\"uuid\",\"results\":[", "]}\r\n")) << run.out;
      EXPECT_EQ(CountUuids(out, "\"", "\"", ",", &seen), row.count);
    } else {
      EXPECT_EQ(CountUuids(out, "", "\r\n", "", &seen), row.count);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(row.count));
  }
}

TEST(RandCommand, RefusesLengthsOutsideTheRange) {
  // The command line words this message differently from the page, which says 随机字符串长度. The two
  // texts are checked separately and must not be merged.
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
    std::string prefix;
    std::string allowed;
    size_t length;
    std::string suffix;
  };
  const std::string json5 = "{\"ok\":true,\"tool\":\"rand\",\"length\":5,\"result\":\"";
  const std::string json300 = "{\"ok\":true,\"tool\":\"rand\",\"length\":300,\"result\":\"";
  // An empty --chars adds nothing, so that row expects upper-case letters alone. A non-empty
  // --chars joins the chosen classes instead of replacing them.
  const Row rows[] = {
      // Without class switches: digits and both letter cases.
      {{"--rand"}, "", kDigits + kLower + kUpper, 16, "\r\n"},
      {{"--rand", "300"}, "", kDigits + kLower + kUpper, 300, "\r\n"},
      {{"--rand", "--length", "200", "--symbol"}, "", kSymbols, 200, "\r\n"},
      {{"--rand", "--lower", "--digits", "--length", "4096"}, "", kDigits + kLower, 4096, "\r\n"},
      {{"--rand", "--upper", "--chars", "", "--length", "50"}, "", kUpper, 50, "\r\n"},
      {{"--rand", "--digits", "--chars", "\"\\", "--length", "300"}, "", kDigits + "\"\\", 300, "\r\n"},
      {{"--rand", "5", "--json"}, json5, kDigits + kLower + kUpper, 5, "\"}\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.size() > 1 ? row.args[1] : row.args[0]);
    harness::CliRun run = harness::RunQuenlar(row.args);
    EXPECT_EQ(run.code, 0);
    std::string_view out = run.out;
    ASSERT_TRUE(Strip(out, row.prefix, row.suffix)) << run.out;
    // Bytes equal characters here because each pool is ASCII, and the JSON row draws from letters
    // and digits, which need no escapes.
    EXPECT_EQ(out.size(), row.length);
    EXPECT_TRUE(AllIn(out, row.allowed)) << out;
  }
  // Extra quote and backslash bytes are escaped in JSON.
  harness::CliRun run =
      harness::RunQuenlar({"--rand", "--digits", "--chars", "\"\\", "--length", "300", "--json"});
  std::string_view out = run.out;
  ASSERT_TRUE(Strip(out, json300, "\"}\r\n")) << run.out;
  // Escaping makes the JSON text longer than the 300 drawn characters, so it is undone before the
  // length is checked.
  std::string unescaped;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\\') {
      // The bounds test comes first so that a backslash at the very end is reported instead of
      // reading past the text.
      ASSERT_TRUE(i + 1 < out.size() && (out[i + 1] == '"' || out[i + 1] == '\\')) << out;
      // Moves to the escaped character, which the append below then adds without its backslash.
      ++i;
    } else {
      // A bare quote would end the JSON string early.
      ASSERT_NE(out[i], '"') << out;
    }
    unescaped += out[i];
  }
  EXPECT_EQ(unescaped.size(), 300u);
  EXPECT_TRUE(AllIn(unescaped, kDigits + "\"\\"));

  // Both chosen classes appear in a long string (a miss has probability below 1e-40).
  harness::CliRun mixed = harness::RunQuenlar({"--rand", "--lower", "--digits", "--length", "300"});
  // The likelier miss is no digit at all: 26 of 36 entries are letters, and (26/36)^300 is about
  // 4e-43. The line end holds neither digits nor letters, so it cannot satisfy either search.
  EXPECT_NE(mixed.out.find_first_of(kDigits), std::string::npos);
  EXPECT_NE(mixed.out.find_first_of(kLower), std::string::npos);
}

TEST(UuidPage, ClampsTheCountReadLikeWcstol) {
  struct Row {
    std::string line;
    int count;
  };
  // The page brings the count into 1 to 1000 instead of refusing it: 0 and -7 become 1, 5000
  // becomes 1000. Text without leading digits gives 1, and digits before other letters are used,
  // so 3x gives 3.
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
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    harness::PageRun run = harness::CallPage(row.line);
    EXPECT_EQ(run.code, 0);
    std::string reply = text::Utf16ToUtf8(run.reply);
    std::string_view body = reply;
    // The reply states the count after clamping, so 5000 must come back as 1000. Stripping this
    // member as the suffix checks it together with the closing brace.
    const std::string countMember = "\",\"count\":" + std::to_string(row.count) + "}";
    ASSERT_TRUE(Strip(body, "{\"ok\":true,\"result\":\"", countMember)) << reply.substr(0, 200);
    // UUIDs joined by an escaped CR LF, none after the last.
    std::set<std::string> seen;
    // The separator is four literal characters, backslash r backslash n, as the JSON text carries
    // them, not a real line break.
    EXPECT_EQ(CountUuids(body, "", "", "\\r\\n", &seen), row.count);
    EXPECT_EQ(seen.size(), static_cast<size_t>(row.count));
  }
}

TEST(RandPage, RefusesWithEngineMessagesAndDrawsFromASingleEntry) {
  // Unlike the count of the uuid page, an out-of-range length is refused with code 1. A length
  // without digits falls back to 16. With no class and no extra characters the page refuses,
  // whereas the bare --rand command uses digits and letters.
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
    std::string allowed;
    size_t length;
  };
  const Row rows[] = {
      {"--ui rand --lower", kLower, 16},
      {"--ui rand --digits --upper --length 500", kDigits + kUpper, 500},
      {"--ui rand --symbol --length 100", kSymbols, 100},
      {"--ui rand --digits --chars ab --length 4096", kDigits + "ab", 4096},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    harness::PageRun run = harness::CallPage(row.line);
    EXPECT_EQ(run.code, 0);
    std::string reply = text::Utf16ToUtf8(run.reply);
    std::string_view body = reply;
    ASSERT_TRUE(Strip(body, "{\"ok\":true,\"result\":\"", "\"}")) << reply;
    // No allowed set contains a quote or backslash, so the size of the JSON text is the number of
    // drawn characters.
    EXPECT_EQ(body.size(), row.length);
    EXPECT_TRUE(AllIn(body, row.allowed)) << body;
  }
}

// Extra characters outside ASCII are drawn whole: the text stays valid UTF-8 (and the JSON valid),
// and the length counts characters, on the command line and in the page.
TEST(RandomCases, ExtraCharactersOutsideAsciiAreDrawnWhole) {
  struct Row {
    std::vector<std::string> args;  // command line; empty for the page row
    std::string line;               // page call
    std::string prefix;
    std::string suffix;
    std::u16string allowed;
    size_t length;
  };
  const std::string json30 = "{\"ok\":true,\"tool\":\"rand\",\"length\":30,\"result\":\"";
  const Row rows[] = {
      {{"--rand", "--chars", "中", "--lower", "--length", "30", "--json"}, "", json30, "\"}\r\n",
       u"abcdefghijklmnopqrstuvwxyz中", 30},
      {{"--rand", "--digits", "--chars", "é😀", "--length", "4096"}, "", "", "\r\n", u"0123456789é😀", 4096},
      {{}, "--ui rand --chars é --length 64", "{\"ok\":true,\"result\":\"", "\"}", u"é", 64},
      {{}, "--ui rand --digits --chars 中文 --length 4096", "{\"ok\":true,\"result\":\"", "\"}",
       u"0123456789中文", 4096},
  };
  for (const Row& row : rows) {
    // Command rows need at least four arguments, because args[3] labels the trace.
    SCOPED_TRACE(row.args.empty() ? row.line : row.args[3]);
    std::string out;
    if (row.args.empty()) {
      harness::PageRun run = harness::CallPage(row.line);
      EXPECT_EQ(run.code, 0);
      out = text::Utf16ToUtf8(run.reply);
    } else {
      harness::CliRun run = harness::RunQuenlar(row.args);
      EXPECT_EQ(run.code, 0);
      out = run.out;
    }
    std::string_view body = out;
    ASSERT_TRUE(Strip(body, row.prefix, row.suffix)) << out;
    std::u16string chars;
    // A character cut in the middle would make the text invalid UTF-8 and fail here.
    ASSERT_TRUE(text::Utf8ToUtf16Strict(body, chars)) << "not valid UTF-8";
    size_t count = 0;
    // NextCodePoint advances i while the loop header advances count, so a surrogate pair moves i
    // by two but counts once. The length is therefore in characters, not UTF-16 units.
    for (size_t i = 0; i < chars.size(); ++count) {
      size_t at = i;
      const char32_t c = text::NextCodePoint(chars, i);
      // Searches for the whole slice just read, so both halves of a surrogate pair must match
      // together.
      EXPECT_NE(row.allowed.find(chars.substr(at, i - at)), std::u16string::npos) << static_cast<uint32_t>(c);
    }
    EXPECT_EQ(count, row.length);
  }
}

// A generator that fails from the chosen call on; safe for the command's worker threads.
class FailingSource : public platform::RandomSource {
 public:
  // Registers itself on construction and withdraws on destruction, so only one source may be alive
  // at a time and it must outlive the calls under test.
  explicit FailingSource(int failFrom) : failFrom_(failFrom) {
    platform::SetRandomSourceForTest(this);
  }
  ~FailingSource() override { platform::SetRandomSourceForTest(nullptr); }
  bool Fill(uint8_t* bytes, size_t size) override {
    // The atomic increment hands each call its own number, starting at 1, even when several
    // threads ask at once.
    int call = ++calls_;
    if (call >= failFrom_) return false;
    // Call 1 fills with 0x11, call 2 with 0x22 and call 15 with 0xFF; call 16 starts again at
    // 0x11. Output is thus predictable, but repeats after 15 calls.
    std::memset(bytes, 0x11 * ((call - 1) % 15 + 1), size);
    return true;
  }

 private:
  int failFrom_;
  std::atomic<int> calls_{0};
};

// Runs a command with its output redirected into a local string and passes the exit code back
// through code. The capture is withdrawn before returning, since sink does not outlive the
// function.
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
    // Two fills succeed and the third fails, so two of the five lines are expected before the
    // error. In the first UUID the version turns 1111 into 4111 and the variant turns 0x11 into
    // 0x91, giving 9111.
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
    // Three fills succeed, yet none of their characters may appear: a random string is printed
    // whole or not at all, unlike the list of UUIDs.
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
    // One fill succeeds before the failure, and the page must still answer with the error alone.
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
    // Created inside the loop so that the call count starts again for each output form.
    FailingSource source(6000);
    int code = 0;
    std::string out = Capture(tools::RunUuidCommand, uuid, code);
    EXPECT_EQ(code, 1);
    // After stripping the error report, made must hold whole items only. They are not checked for
    // distinctness because the source repeats its bytes.
    std::string_view made = out;
    if (json) {
      ASSERT_TRUE(Strip(made, "{\"ok\":true,\"tool\":\"uuid\",\"results\":[",
                        "{\"ok\":false,\"tool\":\"uuid\",\"error\":\"随机数生成失败\"}\r\n"))
          << out.substr(0, 100);
    } else {
      ASSERT_TRUE(Strip(made, "", "错误: 随机数生成失败\r\n")) << out.substr(0, 100);
    }
    // CountUuids answers -1 for an empty text, so a failure before the first written item is
    // counted as 0 here.
    int count = made.empty() ? 0
                : json       ? CountUuids(made, "\"", "\"", ",")
                             : CountUuids(made, "", "\r\n", "");
    // A negative count means that an item was cut or a separator was left at the end.
    EXPECT_GE(count, 0);
    // Each UUID takes one fill and at most 5999 fills succeed. Only this upper bound is checked,
    // since the number written before the failure may vary with thread timing.
    EXPECT_LT(count, 6000);
  }
}

}  // namespace
