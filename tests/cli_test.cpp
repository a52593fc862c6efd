/*
 * Tests the command line from its parts up to the finished program. The early tests call argument
 * parsing, the choice between window and command line, the output writers and the file reader
 * in-process, while the last two run the executable and look at its bytes and exit code. Most are
 * tables of rows, traced by their input so that a failure names its row. The writer tests share
 * one process-wide output capture, which has to be set before the first write and cleared before
 * the string behind it goes away.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/mode.h"
#include "frontend/cli_output.h"
#include "harness/cli_harness.h"
#include "platform/output.h"
#include "text/utf8.h"

namespace {

using frontend::CliOptions;
using frontend::Command;

// One command line and its expected outcome. A refused row leaves check null, so what the options
// hold after a refusal is not pinned down.
struct ParseRow {
  std::vector<std::u16string> args;  // after the program path
  bool ok;
  std::function<bool(const CliOptions&)> check;
};

// The caller owns storage, so the argument strings live as long as the options do and a check may
// read them whether or not the options copied the text. The vector is complete before data() is
// taken, because growing it afterwards could move the strings.
bool Parse(const std::vector<std::u16string>& tail, CliOptions& options,
           std::vector<std::u16string>& storage) {
  storage = {u"quenlar"};
  storage.insert(storage.end(), tail.begin(), tail.end());
  return app::ParseArgs(static_cast<int>(storage.size()), storage.data(), options);
}

// Each row pins a rule of precedence or leniency. A later command switch replaces an earlier one,
// but --json beside --b64, in either order, only asks for JSON output. A help switch ends parsing
// with success, yet a bad value before it still refuses the line. Unknown names after --op or
// --out are tolerated, whereas those after --enc, --indent, --unit and --style are refused.
TEST(ParseArgs, SwitchTable) {
  // Numbers never fail the parse: 99999999999999 is clamped to INT32_MAX, while 5x and +5 become
  // -1 and are left for later code to judge. The character sets are bits: --lower with --digits
  // gives 3, and naming none gives 7 with charsetsSet false, so the default can be told from a
  // choice.
  const ParseRow rows[] = {
      {{u"--help"}, true, [](auto& o) { return o.command == Command::Help; }},
      {{u"--help=anything"}, true, [](auto& o) { return o.command == Command::Help; }},
      {{u"--b64", u"--json", u"-h"}, true,
       [](auto& o) { return o.command == Command::Help && !o.jsonSwitch && !o.jsonOutput; }},
      {{u"--enc", u"bad", u"--help"}, false, nullptr},
      {{u"--text", u"x"}, true, [](auto& o) { return o.command == Command::Help && *o.text == u"x"; }},
      {{u"--out", u"json"}, true, [](auto& o) { return o.command == Command::Help && o.jsonOutput; }},
      {{u"--json", u"--text", u"{}"}, true,
       [](auto& o) { return o.command == Command::Json && !o.jsonOutput; }},
      {{u"--b64", u"--json"}, true, [](auto& o) { return o.command == Command::B64 && o.jsonOutput; }},
      {{u"--json", u"--b64"}, true, [](auto& o) { return o.command == Command::B64 && o.jsonOutput; }},
      {{u"--b64", u"--out", u"JSON"}, true, [](auto& o) { return o.jsonOutput; }},
      {{u"--b64", u"--out=json"}, true, [](auto& o) { return o.jsonOutput; }},
      {{u"--b64", u"--out", u"xml"}, true, [](auto& o) { return !o.jsonOutput; }},
      {{u"--b64", u"--out"}, true, [](auto& o) { return !o.jsonOutput; }},
      {{u"--b64", u"--enc", u"GBK"}, true, [](auto& o) { return o.encoding == 1; }},
      {{u"--b64", u"--enc=utf-8"}, true, [](auto& o) { return o.encoding == 0; }},
      {{u"--b64", u"--enc="}, false, nullptr},
      {{u"--b64", u"--enc"}, false, nullptr},
      {{u"--b64", u"--enc", u"latin1"}, false, nullptr},
      {{u"--b64", u"--op", u"bogus"}, true, [](auto& o) { return !o.decode && o.jsonOp == 0; }},
      {{u"--b64", u"--op"}, false, nullptr},
      {{u"--b64", u"--decode=0"}, true, [](auto& o) { return o.decode; }},
      {{u"--b64", u"--op", u"DECODE", u"--encode"}, true, [](auto& o) { return !o.decode; }},
      {{u"--b64", u"--text"}, true, [](auto& o) { return !o.text.has_value(); }},
      {{u"--b64", u"--text="}, true, [](auto& o) { return o.text && o.text->empty(); }},
      {{u"--b64", u"--text=a=b"}, true, [](auto& o) { return *o.text == u"a=b"; }},
      {{u"--text", u"--b64"}, true,
       [](auto& o) { return o.command == Command::Help && *o.text == u"--b64"; }},
      {{u"--textx", u"a"}, false, nullptr},
      {{u"--uuid", u"5"}, true, [](auto& o) { return o.command == Command::Uuid && o.count == 5; }},
      {{u"--uuid", u"--count", u"5"}, true, [](auto& o) { return o.count == 5; }},
      {{u"--count", u"5", u"--uuid"}, true, [](auto& o) { return o.count == 5; }},
      {{u"5", u"--uuid"}, false, nullptr},
      {{u"--uuid", u"5x"}, true, [](auto& o) { return o.count == -1; }},
      {{u"--uuid", u"+5"}, true, [](auto& o) { return o.count == -1; }},
      {{u"--uuid", u"-7"}, true, [](auto& o) { return o.count == -7; }},
      {{u"--uuid", u"99999999999999"}, true, [](auto& o) { return o.count == INT32_MAX; }},
      {{u"--uuid", u"-99999999999999"}, true, [](auto& o) { return o.count == INT32_MIN; }},
      {{u"--rand", u"12"}, true, [](auto& o) { return o.length == 12; }},
      {{u"--rand", u"--length", u""}, true, [](auto& o) { return o.length == -1; }},
      {{u"--rand", u"--length"}, false, nullptr},
      {{u"/?"}, false, nullptr},
      {{u"--ts", u"/?"}, true, [](auto& o) { return *o.tsInput == u"/?"; }},
      {{u"--ts", u"-5"}, true, [](auto& o) { return o.command == Command::Ts && *o.tsInput == u"-5"; }},
      {{u"--ts=123", u"456"}, true, [](auto& o) { return *o.tsInput == u"456"; }},
      {{u"--ts=123"}, true, [](auto& o) { return *o.tsInput == u"123"; }},
      {{u"--b64", u"-x"}, false, nullptr},
      {{u"--unknown"}, false, nullptr},
      {{u"", u"--b64", u""}, true, [](auto& o) { return o.command == Command::B64; }},
      {{u"--lower", u"--digits"}, true, [](auto& o) { return o.charsets == 3 && o.charsetsSet; }},
      {{u"--rand"}, true, [](auto& o) { return o.charsets == 7 && !o.charsetsSet; }},
      {{u"--indent", u"TAB"}, true, [](auto& o) { return o.indent == 2; }},
      {{u"--indent", u"3"}, false, nullptr},
      {{u"--unit", u"millis"}, true, [](auto& o) { return o.unit == 1; }},
      {{u"--unit", u"sec"}, true, [](auto& o) { return o.unit == 0; }},
      {{u"--unit", u"hours"}, false, nullptr},
      {{u"--style", u"Kebab"}, true, [](auto& o) { return o.style == 2; }},
      {{u"--style", u"title"}, false, nullptr},
      {{u"--lines", u"--op", u"unique", u"--op", u"sort"}, true, [](auto& o) { return o.linesOp == 1; }},
      {{u"--jsonfmt", u"--op", u"compress"}, true, [](auto& o) { return o.jsonOp == 1; }},
      {{u"--b64", u"--url"}, true, [](auto& o) { return o.command == Command::Url; }},
      {{u"--url", u"--keep-reserved", u"--form", u"--ignore-case", u"--desc", u"--utc", u"--urlsafe",
        u"--nopad"},
       true,
       [](auto& o) {
         // One conjunction covers seven switches, so a single one that goes unrecorded fails the
         // row.
         return o.keepReserved && o.form && o.ignoreCase && o.descending && o.utc && o.urlSafe && o.noPad;
       }},
      {{u"--json-out"}, true, [](auto& o) { return o.jsonOutput && o.command == Command::Help; }},
  };
  for (const auto& row : rows) {
    // Brackets keep argument borders visible: --enc followed by GBK shows as [--enc] [GBK], unlike
    // the joined [--enc=GBK].
    std::string shown;
    for (const auto& a : row.args) shown += " [" + text::Utf16ToUtf8(a) + "]";
    SCOPED_TRACE(shown);
    CliOptions options;
    std::vector<std::u16string> storage;
    // Must be fatal, since the checks dereference optionals that a wrongly refused line may not
    // have filled. The first mismatch therefore also ends the remaining rows.
    ASSERT_EQ(Parse(row.args, options, storage), row.ok);
    // Calling an empty std::function would throw.
    if (row.check) {
      EXPECT_TRUE(row.check(options));
    }
  }
}

// The decision rests on the element after the program path. A leading dash or slash means a
// command line, except for --gui in any letter case; the match is on the whole word, so --gui2 is
// not an exception. A switch after a plain file name changes nothing.
TEST(ModeSelection, FirstArgumentDecides) {
  struct Row {
    std::vector<std::u16string> args;
    bool commandLine;
  };
  const Row rows[] = {
      {{u"quenlar"}, false},
      {{u"quenlar", u"--gui"}, false},
      {{u"quenlar", u"--GuI", u"--b64"}, false},
      {{u"quenlar", u"--help"}, true},
      {{u"quenlar", u"-h"}, true},
      {{u"quenlar", u"/x"}, true},
      {{u"quenlar", u"notes.txt", u"--b64"}, false},
      {{u"quenlar", u""}, false},
      {{u"quenlar", u"--gui2"}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.size() > 1 ? text::Utf16ToUtf8(row.args[1]) : "(none)");
    EXPECT_EQ(app::IsCommandLineRun(row.args), row.commandLine);
  }
  EXPECT_EQ(app::LaunchTail({u"quenlar"}), u"");
  // Only leading blanks go; the inner double space and the trailing one stay as typed.
  EXPECT_EQ(app::TrimLaunchTail(u"  \tnotes.txt  --b64 "), u"notes.txt  --b64 ");
  EXPECT_EQ(app::TrimLaunchTail(u" \t "), u"");
  // An argument holding a space is quoted again, so splitting the tail gives back the same
  // arguments.
  EXPECT_EQ(app::LaunchTail({u"quenlar", u"--gui", u"a b", u""}), u"--gui \"a b\" \"\"");
}

TEST(CliWriters, JsonBytesEscaping) {
  std::string out;
  platform::SetOutputCaptureForTest(&out);
  frontend::WriteJsonBytes("a\x1B\t\"\\/\x08\x0C\n\r\x7F\xE4\xB8\xAD");
  frontend::WriteJsonText(std::nullopt);
  frontend::WriteJsonText(std::u16string_view(u"中"));
  frontend::WriteText(std::u16string_view(u""));
  frontend::WriteText(std::nullopt);
  CliOptions json;
  json.jsonOutput = true;
  json.command = Command::Lines;
  frontend::ReportError(json, u"坏\"x");
  CliOptions plain;
  frontend::ReportError(plain, u"");
  // The capture points at a local string, so it is detached before the comparison and before that
  // string is destroyed.
  platform::SetOutputCaptureForTest(nullptr);
  // The writes land back to back with no separator. The four quotes in a row are the end of the
  // first string, the empty pair for nullopt and the start of the third.
  EXPECT_EQ(out,
            "\"a\\u001B\\t\\\"\\\\/\\b\\f\\n\\r\x7F\xE4\xB8\xAD\"\"\"\"\xE4\xB8\xAD\""
            "{\"ok\":false,\"tool\":\"lines\",\"error\":\"\xE5\x9D\x8F\\\"x\"}\r\n"
            "\xE9\x94\x99\xE8\xAF\xAF: \xE6\x9C\xAA\xE7\x9F\xA5\xE9\x94\x99\xE8\xAF\xAF\r\n");
}

TEST(CliWriters, LongJsonStringCrossesTheStagingBuffer) {
  std::string input(200000, 'a');
  // Every seventh byte needs a six-byte escape, so 7 input bytes become 12 output bytes. That
  // makes 28572 escapes and 342862 bytes in all with the outer quotes, and shows any escape that
  // is cut, lost or doubled where the writer flushes.
  for (size_t i = 0; i < input.size(); i += 7) input[i] = '\x01';
  std::string out;
  platform::SetOutputCaptureForTest(&out);
  frontend::WriteJsonBytes(input);
  platform::SetOutputCaptureForTest(nullptr);
  std::string expected = "\"";
  for (char c : input) expected += c == '\x01' ? std::string("\\u0001") : std::string(1, c);
  expected += "\"";
  EXPECT_EQ(out, expected);
}

// The limit is inclusive: 536870912 bytes (512 MiB) are read and one more is refused. A directory
// gets the same message as a missing file, and a failed read leaves the length at 0.
TEST(ReadCliFile, LimitsAndMessages) {
  std::string exact = harness::WriteFixture("exact", "");
  // truncate extends the file without writing data, which keeps the fixture quick to make, though
  // reading it still needs 512 MiB of memory.
  ASSERT_EQ(truncate(exact.c_str(), 536870912), 0);
  std::string over = harness::WriteFixture("over", "");
  ASSERT_EQ(truncate(over.c_str(), 536870913), 0);
  struct Row {
    std::string path;
    bool ok;
    std::u16string message;
    int32_t length;
  };
  const Row rows[] = {
      {harness::WriteFixture("empty", ""), true, u"", 0},
      {harness::WriteFixture("abc", "abc"), true, u"", 3},
      {over, false, u"文件过大", 0},
      {harness::FixtureDir() + "/missing", false, u"无法打开文件", 0},
      {harness::FixtureDir(), false, u"无法打开文件", 0},
      {exact, true, u"", 536870912},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    text::HeapBuf out;
    text::ErrMessage err;
    ASSERT_EQ(frontend::ReadCliFile(text::Utf8ToUtf16Lenient(row.path), out, err.Buf()), row.ok);
    EXPECT_EQ(err.View(), row.message);
    EXPECT_EQ(out.Length(), row.length);
    if (row.ok) {
      // A zero byte follows the content without being counted in Length(), so the buffer needs one
      // byte more than the file, even at the limit.
      EXPECT_EQ(out.Bytes()[out.Length()], 0);
    }
  }
}

// Taken from the program's own constant, so rewording the help does not break the rows that use
// it; only the literal start, end and line count in the last test do.
const std::string kHelp = text::Utf16ToUtf8(app::kHelpText);
const std::string kUsage = "参数错误，使用 --help 查看用法\r\n";

TEST(CliCases, FrameOfTheExecutable) {
  // Options without a command show the help and exit with 0, even when a value is not valid UTF-8.
  // Usage errors exit with 2 and stay plain text.
  const harness::CliCase rows[] = {
      {{"--help"}, kHelp, 0},
      {{"-h"}, kHelp, 0},
      {{"--help=zzz"}, kHelp, 0},
      {{"--text", "x"}, kHelp, 0},
      {{"--out", "json"}, kHelp, 0},
      {{"--enc", "bad", "--help"}, kUsage, 2},
      {{"/?"}, kUsage, 2},
      {{"--bogus"}, kUsage, 2},
      {{"--b64", "-x", "--json"}, kUsage, 2},
      {{"--text", "\xFF\xFE"}, kHelp, 0},
  };
  harness::ExpectCliCases(rows);
}

TEST(CliCases, HelpTextLinesEndInCrLf) {
  harness::CliRun run = harness::RunQuenlar({"--help"});
  ASSERT_GT(run.out.size(), 2u);
  EXPECT_TRUE(run.out.starts_with("Sorbelle Vessmark - 命令行用法\r\n\r\n  Vessmark  (无参数启动图形界面)\r\n"));
  EXPECT_TRUE(run.out.ends_with("退出码：0 成功；1 输入非法；2 参数错误；3 文件读写失败\r\n"));
  size_t bareLf = 0;
  for (size_t i = 0; i < run.out.size(); ++i) {
    // The test for i == 0 comes first so that a leading line feed counts as bare instead of
    // reading before the string.
    if (run.out[i] == '\n' && (i == 0 || run.out[i - 1] != '\r')) ++bareLf;
  }
  EXPECT_EQ(bareLf, 0u);
  // With no bare line feed, this is the number of CRLF lines, blank ones included, and it has to
  // change with any line added to the help.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 22);
}

}  // namespace
