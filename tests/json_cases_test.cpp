/*
 * Runs the JSON tool from the outside, through the command line and through the page's `--ui json`
 * sub-command, and checks the exact output bytes and exit codes. Each test first writes the
 * fixtures it needs and then either hands a table of rows to the harness or starts the program
 * itself. Fixture names such as doc.json and bad.json are reused with other contents, so a test
 * relies on its own writes. In these rows exit code 1 goes with a fault in the JSON, 2 with wrong
 * or missing arguments and 3 with a file that cannot be read.
 */
#include <gtest/gtest.h>

#if defined(__linux__)
#include <unistd.h>
#endif

#include <string>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "text/utf8.h"
#include "tools/json.h"

namespace {

using harness::CliCase;
using harness::PageCase;

// Leaves out the final CR LF on purpose: the command line adds one after the result in plain
// output, so the rows append it themselves.
const std::string kFormatted = "{\r\n  \"a\": [\r\n    1,\r\n    \"中\"\r\n  ]\r\n}";

// Here `--json` without `--jsonfmt` selects the tool and still prints plain text; the next test
// uses the same word after `--jsonfmt` to switch the output to JSON. An unknown `--op` falls back
// to formatting, while an unknown `--indent` is refused with code 2.
TEST(JsonCommand, TextAndFileRows) {
  harness::WriteFixture("doc.json", "{ \"a\" : [1, \"中\"] }");
  harness::WriteFixture("bom.json", "\xEF\xBB\xBF[1,2]");
  harness::WriteFixture("bom-only.json", "\xEF\xBB\xBF");
  harness::WriteFixture("empty.json", "");
  harness::WriteFixture("bad.json", "{\n  \"a\" 1\n}");
  // A missing input and an empty one differ: `--text` with no value counts as no input and ends
  // with 2, whereas `--text=` passes an empty document that the engine refuses with 1. The last
  // row names the fixture directory itself, which must fail like a missing file.
  const CliCase rows[] = {
      {{"--jsonfmt", "--text", "{\"a\":[1,\"中\"]}"}, kFormatted + "\r\n", 0},
      {{"--json", "--text", "{\"a\":[1,\"中\"]}"}, kFormatted + "\r\n", 0},
      {{"--jsonfmt", "--op", "MINIFY", "--text", "[ 1 , 2 ]"}, "[1,2]\r\n", 0},
      {{"--jsonfmt", "--op", "compress", "--text", "[ 1 , 2 ]"}, "[1,2]\r\n", 0},
      {{"--jsonfmt", "--op", "nonsense", "--text", "[1]"}, "[\r\n  1\r\n]\r\n", 0},
      {{"--jsonfmt", "--indent", "TAB", "--text", "[1]"}, "[\r\n\t1\r\n]\r\n", 0},
      {{"--jsonfmt", "--indent=4", "--text", "[1]"}, "[\r\n    1\r\n]\r\n", 0},
      {{"--jsonfmt", "--indent", "3", "--text", "[1]"}, "参数错误，使用 --help 查看用法\r\n", 2},
      {{"--jsonfmt", "--op", "validate", "--text", "{}"}, "JSON 合法\r\n", 0},
      {{"--jsonfmt"}, "错误: 缺少 --text 或 --file 输入\r\n", 2},
      {{"--jsonfmt", "--text"}, "错误: 缺少 --text 或 --file 输入\r\n", 2},
      {{"--jsonfmt", "--text="}, "错误: JSON 输入为空（第 1 行第 1 列）\r\n", 1},
      {{"--jsonfmt", "--text", "[1,2"}, "错误: JSON 输入意外结束（容器未闭合）（第 1 行第 5 列）\r\n", 1},
      // The file wins over the text; a byte-order mark is dropped.
      {{"--jsonfmt", "--text", "x", "--file", "{tmp}/doc.json"}, kFormatted + "\r\n", 0},
      {{"--jsonfmt", "--op", "minify", "--file", "{tmp}/bom.json"}, "[1,2]\r\n", 0},
      {{"--jsonfmt", "--file", "{tmp}/bom-only.json"}, "错误: JSON 输入为空（第 1 行第 1 列）\r\n", 1},
      {{"--jsonfmt", "--file", "{tmp}/empty.json"}, "错误: JSON 输入为空（第 1 行第 1 列）\r\n", 1},
      {{"--jsonfmt", "--file", "{tmp}/bad.json"}, "错误: JSON 对象键名后缺少冒号（第 2 行第 7 列）\r\n", 1},
      {{"--jsonfmt", "--file", "{tmp}/missing.json"}, "错误: 无法打开文件\r\n", 3},
      {{"--jsonfmt", "--file", "{tmp}"}, "错误: 无法打开文件\r\n", 3},
  };
  harness::ExpectCliCases(rows);
}

// The `op` field names the operation that ran, not the word typed: `compress` comes back as
// `minify`.
TEST(JsonCommand, JsonOutputRows) {
  // The string holds an escaped quote, so the result is escaped a second time: backslash and quote
  // in the document become three backslashes and a quote inside the `result` field.
  harness::WriteFixture("doc.json", "[1,\"a\\\"b\"]");
  const CliCase rows[] = {
      {{"--jsonfmt", "--json", "--op", "validate", "--text", "[1]"},
       "{\"ok\":true,\"tool\":\"json\",\"op\":\"validate\",\"valid\":true}\r\n", 0},
      {{"--jsonfmt", "--out", "json", "--op", "compress", "--text", "[ 1 ]"},
       "{\"ok\":true,\"tool\":\"json\",\"op\":\"minify\",\"result\":\"[1]\"}\r\n", 0},
      {{"--jsonfmt", "--json-out", "--file", "{tmp}/doc.json"},
       "{\"ok\":true,\"tool\":\"json\",\"op\":\"format\",\"result\":\"[\\r\\n  1,\\r\\n  \\\"a\\\\\\\"b\\\"\\r\\n]\"}\r\n",
       0},
      {{"--jsonfmt", "--json", "--text", "[1,]"},
       "{\"ok\":false,\"tool\":\"json\",\"error\":\"JSON 期望一个值，但遇到 ]（第 1 行第 4 列）\"}\r\n", 1},
      {{"--jsonfmt", "--json"},
       "{\"ok\":false,\"tool\":\"json\",\"error\":\"缺少 --text 或 --file 输入\"}\r\n", 2},
      {{"--jsonfmt", "--json", "--file", "{tmp}/none"},
       "{\"ok\":false,\"tool\":\"json\",\"error\":\"无法打开文件\"}\r\n", 3},
  };
  harness::ExpectCliCases(rows);
}

// The command line holds no output, so the page's 64 MiB ceiling does not apply: a compact
// document whose formatted form is larger still formats, in plain and in JSON output, with the
// bytes of the engine's rule.
TEST(JsonCommand, FormatHasNoOutputCeiling) {
  // Exactly, the compact form takes 2 * items + 1 = 18,874,369 bytes and the formatted one 8 *
  // items + 3 = 75,497,475, which is above 64 MiB (67,108,864).
  const size_t items = 9u << 20;  // 18 MiB in, 72 MiB out with four blanks
  std::string compact = "[";
  std::string pretty = "[";
  compact.reserve(items * 2 + 2);
  pretty.reserve(items * 8 + 8);
  for (size_t i = 0; i < items; ++i) {
    compact += i + 1 < items ? "7," : "7";
    pretty += i + 1 < items ? "\r\n    7," : "\r\n    7";
  }
  compact += "]";
  pretty += "\r\n]";
  harness::WriteFixture("compact.json", compact);
  harness::CliRun plain = harness::RunQuenlar({"--jsonfmt", "--indent", "4", "--file", harness::FixtureDir() + "/compact.json"});
  EXPECT_EQ(plain.code, 0);
  // Comparing inside EXPECT_TRUE keeps two strings of 75 million bytes out of a failure report;
  // only the size is shown.
  EXPECT_TRUE(plain.out == pretty + "\r\n") << plain.out.size() << " bytes";
  harness::CliRun json = harness::RunQuenlar(
      {"--jsonfmt", "--json", "--indent", "4", "--file", harness::FixtureDir() + "/compact.json"});
  EXPECT_EQ(json.code, 0);
  std::string expected = "{\"ok\":true,\"tool\":\"json\",\"op\":\"format\",\"result\":\"";
  // CR and LF are the only bytes to escape, because the formatted text otherwise holds just
  // brackets, sevens, commas and blanks.
  for (char c : pretty) expected += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  expected += "\"}\r\n";
  EXPECT_TRUE(json.out == expected) << json.out.size() << " bytes, " << expected.size() << " expected";
}

// Files are read a window at a time: the answer is the whole document's, whether the windows' edges
// fall inside strings, escapes, characters or numbers, and a fault in a later window is reported
// with its line and column and nothing printed before it.
TEST(JsonCommand, FilesReadInWindowsGiveTheWholeDocumentsAnswer) {
  std::string doc = "\xEF\xBB\xBF[\n";
  // The items differ in length and mix multi-byte characters, escapes, numbers and a string of
  // over 700 bytes, so a window edge meets different content as the document repeats them.
  const std::string kItems[] = {
      "  {\"name\": \"caf\xC3\xA9 \xE4\xB8\xAD\xF0\x9F\x98\x80\", \"q\": \"a\\\"b\\\\\\u00e9\", \"n\": -12.5e-3},\r\n",
      "  [1234567890123, true, null, false, \"{[,:]}\", [], {}],\n",
      "  \"" + std::string(700, 'x') + "\\n\",\t\n",
  };
  for (size_t i = 0; doc.size() < (21u << 20); ++i) doc += kItems[i % 3];
  // Each item ends with a comma, so one more value has to follow before the bracket or the
  // document would be invalid.
  doc += "  0\n]\n";
  // The engine is called directly below and gets the document without its three-byte mark, which
  // the command line drops by itself.
  const std::string body = doc.substr(3);
  std::string bad = doc;
  // The replacement has the same length, so the good and the bad file differ in one byte and have
  // the same size.
  bad.replace(bad.rfind("true"), 4, "tru ");  // in the last window
  harness::WriteFixture("good.json", doc);
  harness::WriteFixture("bad.json", bad);
  // Builds the text the command line should print by running the engine over the whole document in
  // memory. Validate mode passes no output buffer, so in that mode this is used only for the
  // faulty document; a valid one would leave `out` unfilled.
  auto engine = [](const std::string& input, int mode) {
    text::HeapBuf out;
    text::ErrMessage message;
    const bool ok = tools::JsonTransform(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()), mode,
        tools::kJsonIndentTwo, mode == tools::kJsonValidate ? nullptr : &out, nullptr, nullptr, message.Buf());
    return ok ? std::string(reinterpret_cast<const char*>(out.Bytes()), static_cast<size_t>(out.Length())) + "\r\n"
              : "错误: " + text::Utf16ToUtf8(std::u16string(message.View())) + "\r\n";
  };
  const std::string fault = engine(bad.substr(3), tools::kJsonValidate);
  // Stops the test if the engine accepted the spoiled document, since the comparisons below would
  // then have no fault to look for.
  ASSERT_NE(fault.find("第 "), std::string::npos) << fault;
  // Indexed by the mode constants, so the order of the words must follow their values.
  const char* kOps[] = {"format", "minify", "validate"};
  for (int mode : {tools::kJsonFormat, tools::kJsonMinify, tools::kJsonValidate}) {
    SCOPED_TRACE(kOps[mode]);
    const harness::CliRun good = harness::RunQuenlar({"--jsonfmt", "--op", kOps[mode], "--file", harness::FixtureDir() + "/good.json"});
    EXPECT_EQ(good.code, 0);
    const std::string want = mode == tools::kJsonValidate ? "JSON 合法\r\n" : engine(body, mode);
    EXPECT_TRUE(good.out == want) << good.out.size() << " bytes, " << want.size() << " expected";
    const harness::CliRun wrong = harness::RunQuenlar({"--jsonfmt", "--op", kOps[mode], "--file", harness::FixtureDir() + "/bad.json"});
    EXPECT_EQ(wrong.code, 1);
    // One fault text serves all three operations, and the exact match shows that no output from
    // earlier windows was printed ahead of it.
    EXPECT_EQ(wrong.out, fault);
  }
}

#if defined(__linux__)
// 512 MiB is the last size read (sparse files: zero bytes, so the engine rejects the first one).
TEST(JsonCommand, FileSizeLimitIsInclusive) {
  const std::string atLimit = harness::WriteFixture("limit.json", "");
  const std::string overLimit = harness::WriteFixture("over.json", "");
  // Extends the empty file to 512 * 1024 * 1024 bytes. A failure must end the test, because the
  // rows would otherwise run on an empty file and get another message.
  ASSERT_EQ(truncate(atLimit.c_str(), 536870912), 0);
  ASSERT_EQ(truncate(overLimit.c_str(), 536870913), 0);
  // The exit codes tell the two cases apart: the file at the limit is read and fails in the engine
  // with 1, the one a single byte larger is refused as a file with 3.
  const CliCase rows[] = {
      {{"--jsonfmt", "--op", "validate", "--file", "{tmp}/limit.json"},
       "错误: JSON 期望一个值（字符串、数字、对象、数组、true/false/null）（第 1 行第 1 列）\r\n", 1},
      {{"--jsonfmt", "--op", "validate", "--file", "{tmp}/over.json"}, "错误: 文件过大\r\n", 3},
  };
  harness::ExpectCliCases(rows);
  unlink(atLimit.c_str());
  unlink(overLimit.c_str());
}
#endif

// The page is more lenient than the command line: an indent of 8 falls back to two blanks, and a
// missing text is reported as empty JSON with code 1 instead of 2. A path that cannot be read is
// an error even when a text is given.
TEST(JsonPage, SubCommandRows) {
  harness::WriteFixture("doc.json", "\xEF\xBB\xBF{\"a\":[1,\"中\"]}");
  harness::WriteFixture("bom-only.json", "\xEF\xBB\xBF");
  harness::WriteFixture("bad.json", "[1,\r\n 2,,]");
  // This is kFormatted as it appears inside a JSON string, with line breaks and quotes escaped
  // once.
  const std::string formatted =
      "{\\r\\n  \\\"a\\\": [\\r\\n    1,\\r\\n    \\\"中\\\"\\r\\n  ]\\r\\n}";
  const PageCase rows[] = {
      {"--ui json --text \"{\\\"a\\\":[1,\\\"中\\\"]}\"",
       "{\"ok\":true,\"result\":\"" + formatted + "\",\"message\":\"格式化完成\"}", 0},
      {"--ui JSON --op MINIFY --text \"[ 1 , 2 ]\"",
       "{\"ok\":true,\"result\":\"[1,2]\",\"message\":\"压缩完成\"}", 0},
      // Only "minify" minifies on the page; other words format.
      {"--ui json --op compress --text [1]",
       "{\"ok\":true,\"result\":\"[\\r\\n  1\\r\\n]\",\"message\":\"格式化完成\"}", 0},
      {"--ui json --op validate --text [1]", "{\"ok\":true,\"valid\":true,\"message\":\"JSON 合法\"}", 0},
      {"--ui json --indent Tab --text [1]",
       "{\"ok\":true,\"result\":\"[\\r\\n\\t1\\r\\n]\",\"message\":\"格式化完成\"}", 0},
      {"--ui json --indent 4 --text [1]",
       "{\"ok\":true,\"result\":\"[\\r\\n    1\\r\\n]\",\"message\":\"格式化完成\"}", 0},
      {"--ui json --indent 8 --text [1]",
       "{\"ok\":true,\"result\":\"[\\r\\n  1\\r\\n]\",\"message\":\"格式化完成\"}", 0},
      {"--ui json", "{\"ok\":false,\"message\":\"JSON 输入为空（第 1 行第 1 列）\"}", 1},
      {"--ui json --text \"[1,\"", "{\"ok\":false,\"message\":\"JSON 输入意外结束（第 1 行第 4 列）\"}", 1},
      // A path wins over the text; its byte-order mark is dropped.
      {"--ui json --text [9] --path {tmp}/doc.json",
       "{\"ok\":true,\"result\":\"" + formatted + "\",\"message\":\"格式化完成\"}", 0},
      {"--ui json --path {tmp}/bom-only.json",
       "{\"ok\":false,\"message\":\"JSON 输入为空（第 1 行第 1 列）\"}", 1},
      {"--ui json --path {tmp}/bad.json",
       "{\"ok\":false,\"message\":\"JSON 期望一个值（字符串、数字、对象、数组、true/false/null）（第 2 行第 4 列）\"}", 1},
      {"--ui json --path {tmp}/missing.json --text [1]", "{\"ok\":false,\"message\":\"读取文件失败\"}", 3},
      // An empty path falls back to the text.
      {"--ui json --path \"\" --text [1]",
       "{\"ok\":true,\"result\":\"[\\r\\n  1\\r\\n]\",\"message\":\"格式化完成\"}", 0},
  };
  harness::ExpectPageCases(rows);
}

}  // namespace
