/*
 * Pins the visible behaviour of URL encoding and decoding through two front ends: a command line
 * given separate arguments, and a page given one command string that answers in JSON. The row
 * tests are tables of input, exact expected output and expected code, each handed whole to a
 * harness helper, so a new case is just another row. The final test calls the page directly
 * because it needs the raw reply and a chosen buffer size. Messages are matched to the letter, so
 * rewording one means editing the rows here too.
 */
#include <gtest/gtest.h>

#include <string>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"
#include "text/gbk.h"
#include "text/utf8.h"

namespace {

using harness::CliCase;
using harness::PageCase;

TEST(UrlCommand, Rows) {
  // Raw Chinese on the command line passes through as its UTF-8 bytes; with gbk those bytes are
  // read as GBK.
  const std::string rawAsGbk = text::Utf16ToUtf8(text::GbkToUtf16("中文")) + "\r\n";
  // Code 1 marks input that was given but could not be converted, and 2 marks missing input:
  // "--text=" is a valid empty text, while a bare "--text" is an error. Positions start at 1.
  // Decoding counts UTF-8 bytes, so in "中%" the percent sign is at 4, after three bytes; the GBK
  // error counts characters, so "😀" after "€" is at 2.
  const CliCase rows[] = {
      {{"--url", "--text", "中文"}, "%E4%B8%AD%E6%96%87\r\n", 0},
      {{"--url", "--text", "中文", "--enc", "gbk"}, "%D6%D0%CE%C4\r\n", 0},
      {{"--url", "--text", "€😀", "--enc", "gbk"}, "错误: GBK 无法表示的字符：“😀”（U+1F600，位置 2）\r\n", 1},
      {{"--url", "--text", "a b&c=d/e?f#g:h~i*j+k"}, "a%20b%26c%3Dd%2Fe%3Ff%23g%3Ah~i%2Aj%2Bk\r\n", 0},
      {{"--url", "--keep-reserved", "--text", "a b&c=d/e?f#g:h~i*j+k"}, "a%20b&c=d/e?f#g:h~i%2Aj%2Bk\r\n", 0},
      {{"--url", "--form", "--text", "a b&c=d/e?f#g:h~i*j+k"}, "a+b%26c%3Dd%2Fe%3Ff%23g%3Ah~i%2Aj%2Bk\r\n", 0},
      {{"--url", "--text="}, "\r\n", 0},
      {{"--url", "--decode", "--text", "a+b"}, "a+b\r\n", 0},
      {{"--url", "--decode", "--form", "--text", "a+b"}, "a b\r\n", 0},
      {{"--url", "--op", "decode", "--text", "%2b%2B"}, "++\r\n", 0},
      {{"--url", "--decode", "--text", "%E4%B8%AD%E6%96%87"}, "中文\r\n", 0},
      {{"--url", "--decode", "--text", "%D6%D0%CE%C4", "--enc", "gbk"}, "中文\r\n", 0},
      {{"--url", "--decode", "--text", "%D6%D0%CE%C4"}, "错误: 输入不是合法的 UTF-8 文本\r\n", 1},
      {{"--url", "--decode", "--text", "%E4%B8"}, "错误: 输入不是合法的 UTF-8 文本\r\n", 1},
      {{"--url", "--decode", "--text", "中文"}, "中文\r\n", 0},
      {{"--url", "--decode", "--text", "中文", "--enc", "gbk"}, rawAsGbk, 0},
      {{"--url", "--decode", "--text", "100%"}, "错误: URL 解码失败：百分号转义不完整（位置 4）\r\n", 1},
      {{"--url", "--decode", "--text", "%zz"}, "错误: URL 解码失败：百分号后不是合法的两位十六进制（位置 1）\r\n", 1},
      {{"--url", "--decode", "--text", "中%"}, "错误: URL 解码失败：百分号转义不完整（位置 4）\r\n", 1},
      {{"--url", "--decode", "--text="}, "\r\n", 0},
      {{"--url"}, "错误: 缺少 --text 输入\r\n", 2},
      {{"--url", "--decode", "--text"}, "错误: 缺少 --text 输入\r\n", 2},
  };
  harness::ExpectCliCases(rows);
}

TEST(UrlCommand, JsonRows) {
  const CliCase rows[] = {
      {{"--url", "--json", "--text", "a b"},
       "{\"ok\":true,\"tool\":\"url\",\"op\":\"encode\",\"result\":\"a%20b\"}\r\n", 0},
      {{"--url", "--out", "JSON", "--decode", "--text", "%22%09%5C中"},
       "{\"ok\":true,\"tool\":\"url\",\"op\":\"decode\",\"result\":\"\\\"\\t\\\\中\"}\r\n", 0},
      {{"--url", "--json", "--decode", "--text", "%1B"},
       "{\"ok\":true,\"tool\":\"url\",\"op\":\"decode\",\"result\":\"\\u001B\"}\r\n", 0},
      {{"--url", "--json", "--decode", "--text", "a%2"},
       "{\"ok\":false,\"tool\":\"url\",\"error\":\"URL 解码失败：百分号转义不完整（位置 2）\"}\r\n", 1},
      {{"--url", "--json"}, "{\"ok\":false,\"tool\":\"url\",\"error\":\"缺少 --text 输入\"}\r\n", 2},
  };
  harness::ExpectCliCases(rows);
}

TEST(UrlPage, Rows) {
  // The page differs from the command line in places. Its switch for reserved characters is
  // --keep, and --keep-reserved leaves "&" escaped as %26. A missing --text counts as empty text
  // and succeeds, and decoding empty text gives an empty message where encoding it still reports
  // completion.
  const PageCase rows[] = {
      {"--ui url --text 中文", "{\"ok\":true,\"result\":\"%E4%B8%AD%E6%96%87\",\"message\":\"编码完成\"}", 0},
      {"--ui url --op encode --enc GBK --text 中文", "{\"ok\":true,\"result\":\"%D6%D0%CE%C4\",\"message\":\"编码完成\"}", 0},
      {"--ui url --enc gbk --text €😀", "{\"ok\":false,\"message\":\"GBK 无法表示的字符：“😀”（U+1F600，位置 2）\"}", 1},
      {"--ui url --keep --text \"a b&c=d/e?f#g:h~i*j+k\"",
       "{\"ok\":true,\"result\":\"a%20b&c=d/e?f#g:h~i%2Aj%2Bk\",\"message\":\"编码完成\"}", 0},
      {"--ui url --form --text \"a b&c\"", "{\"ok\":true,\"result\":\"a+b%26c\",\"message\":\"编码完成\"}", 0},
      {"--ui url --keep-reserved --text \"a&b\"", "{\"ok\":true,\"result\":\"a%26b\",\"message\":\"编码完成\"}", 0},
      {"--ui url --text \"\"", "{\"ok\":true,\"result\":\"\",\"message\":\"编码完成\"}", 0},
      {"--ui url", "{\"ok\":true,\"result\":\"\",\"message\":\"编码完成\"}", 0},
      {"--ui url --op decode --text \"\"", "{\"ok\":true,\"result\":\"\",\"message\":\"\"}", 0},
      {"--ui URL --op Decode --text %2b", "{\"ok\":true,\"result\":\"+\",\"message\":\"解码完成\"}", 0},
      {"--ui url --op decode --form --text a+b%0A", "{\"ok\":true,\"result\":\"a b\\n\",\"message\":\"解码完成\"}", 0},
      {"--ui url --op decode --text %D6%D0%CE%C4 --enc gbk", "{\"ok\":true,\"result\":\"中文\",\"message\":\"解码完成\"}", 0},
      {"--ui url --op decode --text %D6%D0%CE%C4", "{\"ok\":false,\"message\":\"输入不是合法的 UTF-8 文本\"}", 1},
      {"--ui url --op decode --text 中%4", "{\"ok\":false,\"message\":\"URL 解码失败：百分号转义不完整（位置 4）\"}", 1},
      {"--ui url --op decode --text %zz", "{\"ok\":false,\"message\":\"URL 解码失败：百分号后不是合法的两位十六进制（位置 1）\"}", 1},
  };
  harness::ExpectPageCases(rows);
}

// A reply longer than the buffer arrives cut to capacity - 1 units.
TEST(UrlPage, LongRepliesAreCut) {
  std::string text(100000, ' ');
  std::u16string full = u"{\"ok\":true,\"result\":\"";
  // The closing quote and message are left out because the cut comes first: 21 units of prefix
  // plus 300000 of escapes already exceed 262143.
  for (int i = 0; i < 100000; ++i) full += u"%20";
  harness::PageRun run = harness::CallPage("--ui url --text \"" + text + "\"");
  EXPECT_EQ(run.code, 0);
  // The cut keeps the prefix and 87374 whole escapes, since 21 + 3 * 87374 = 262143.
  ASSERT_EQ(run.reply.size(), 262143u);
  EXPECT_EQ(run.reply, full.substr(0, 262143));
  // A capacity of 10 leaves 9 units, so the cut can fall inside a JSON word.
  run = harness::CallPage("--ui url --text abc", 10);
  EXPECT_EQ(run.reply, u"{\"ok\":tru");
}

}  // namespace
