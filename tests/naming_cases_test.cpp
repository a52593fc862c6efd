// The --name command and the name page sub-command.
#include <string>

#include <gtest/gtest.h>

#include "harness/cli_harness.h"
#include "harness/page_harness.h"

namespace {

using harness::CliCase;
using harness::PageCase;

// Each row gives the arguments, the expected output with its CR LF, and the exit code. Style names
// match in any letter case and may follow an equals sign; with no style the result is camel. An
// empty value, as in --text=, is valid input and prints an empty line with code 0, while --text
// with nothing after it counts as missing and ends with code 2.
TEST(NameCommand, Cases) {
  // The row of 600 letters comes out as 511: the result is cut to the name buffer less its
  // terminator, and the cut goes unreported, since the code stays 0.
  const std::string a511(511, 'a');
  const CliCase rows[] = {
      {{"--name", "--text", "XMLParserConfig"}, "xmlParserConfig\r\n", 0},
      {{"--name", "--style", "Snake", "--text", "userId"}, "user_id\r\n", 0},
      {{"--name", "--style=KEBAB", "--text", "getJSONValue"}, "get-json-value\r\n", 0},
      {{"--name", "--style", "pascal", "--text", "user id"}, "UserId\r\n", 0},
      {{"--name", "--style", "upper", "--text", "hello world"}, "HELLO WORLD\r\n", 0},
      {{"--name", "--style", "lower", "--text", "MyName"}, "myname\r\n", 0},
      {{"--name", "--style", "snake", "--text", "中文 ID"}, "中文_id\r\n", 0},
      {{"--name", "--text", "?!"}, "\r\n", 0},
      {{"--name", "--text="}, "\r\n", 0},
      {{"--name", "--style", "lower", "--text", std::string(600, 'A')}, a511 + "\r\n", 0},
      {{"--name", "--style", "title", "--text", "x"}, "参数错误，使用 --help 查看用法\r\n", 2},
      {{"--name"}, "错误: 缺少 --text 输入\r\n", 2},
      {{"--name", "--text"}, "错误: 缺少 --text 输入\r\n", 2},
      {{"--name", "--json"}, "{\"ok\":false,\"tool\":\"name\",\"error\":\"缺少 --text 输入\"}\r\n", 2},
      {{"--name", "--text", "HTML5Parser", "--json", "--style", "kebab"},
       "{\"ok\":true,\"tool\":\"name\",\"result\":\"html5-parser\"}\r\n", 0},
      {{"--name", "--style", "upper", "--text", "a\tb\"c\\", "--out", "json"},
       "{\"ok\":true,\"tool\":\"name\",\"result\":\"A\\tB\\\"C\\\\\"}\r\n", 0},
  };
  harness::ExpectCliCases(rows);
}

// The page passes the style as a number: 0 camel, 1 snake, 2 kebab, 3 pascal, 4 upper, 5 lower.
// Leading blanks, a plus sign and trailing letters are tolerated, so " 2abc" is kebab and +4 is
// upper. A missing --text gives an empty result with code 0 here, where the command line ends with
// code 2.
TEST(NamePage, Cases) {
  const PageCase rows[] = {
      {"--ui name --text XMLParserConfig --style 3", "{\"ok\":true,\"result\":\"XmlParserConfig\"}", 0},
      {"--ui name --text item2Name --style 1", "{\"ok\":true,\"result\":\"item2_name\"}", 0},
      {"--ui name --style \" 2abc\" --text userId", "{\"ok\":true,\"result\":\"user-id\"}", 0},
      {"--ui name --style +4 --text \"hello world\"", "{\"ok\":true,\"result\":\"HELLO WORLD\"}", 0},
      {"--ui name --style 5 --text MyName", "{\"ok\":true,\"result\":\"myname\"}", 0},
      // Anything that is not 0 to 5 converts as camel.
      {"--ui name --style 7 --text user_id", "{\"ok\":true,\"result\":\"userId\"}", 0},
      {"--ui name --style x --text user_id", "{\"ok\":true,\"result\":\"userId\"}", 0},
      {"--ui name --style -1 --text user_id", "{\"ok\":true,\"result\":\"userId\"}", 0},
      {"--ui name --text user_id", "{\"ok\":true,\"result\":\"userId\"}", 0},
      {"--ui name --style 1 --text \"中文 ID\"", "{\"ok\":true,\"result\":\"中文_id\"}", 0},
      {"--ui name --style 4 --text \"say \\\"hi\\\"\"", "{\"ok\":true,\"result\":\"SAY \\\"HI\\\"\"}", 0},
      {"--ui name --style 1", "{\"ok\":true,\"result\":\"\"}", 0},
      {"--ui NAME --STYLE 1 --TEXT aB", "{\"ok\":true,\"result\":\"a_b\"}", 0},
  };
  harness::ExpectPageCases(rows);
}

}  // namespace
