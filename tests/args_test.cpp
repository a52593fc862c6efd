/*
 * Checks command-line splitting against fixed rows, then sends quoted values back through the same
 * splitter, so the second test relies on the rules the first one pins.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/args.h"
#include "text/utf8.h"

namespace {

using Args = std::vector<std::u16string>;

struct SplitRow {
  std::u16string line;
  Args expected;
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  // In a later token, backslashes before a quote halve: two give one and the quote still groups,
  // so a\\"b c" becomes a\b c, while three give one and a literal quote. A doubled quote inside
  // quotes is one literal quote; outside them it opens and closes an empty group.
  const SplitRow rows[] = {
      {u"", {}},
      {u"prog", {u"prog"}},
      {u"prog   ", {u"prog"}},
      {u"prog a b", {u"prog", u"a", u"b"}},
      {u"prog \t a\t\tb ", {u"prog", u"a", u"b"}},
      // First token: quotes delimit it and backslashes are plain.
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      {u"C:\\a\\\"b c", {u"C:\\a\\\"b", u"c"}},
      {u"\"ab\"cd e", {u"ab", u"cd", u"e"}},
      {u"\"unterminated first", {u"unterminated first"}},
      // Later tokens: quotes group, backslashes escape only before a quote.
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},
      {u"p a\\\"b", {u"p", u"a\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p \"a\\\\\"", {u"p", u"a\\"}},
      {u"p \"\"", {u"p", u""}},
      {u"p \"\" \"\"", {u"p", u"", u""}},
      {u"p a\"\"b", {u"p", u"ab"}},
      {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"a\"\"\"b\"", {u"p", u"a\"b"}},
      {u"p \"unterminated value", {u"p", u"unterminated value"}},
      {u"p \"tab\there\"", {u"p", u"tab\there"}},
      {u"--ui b64 --text \"中文 文本\"", {u"--ui", u"b64", u"--text", u"中文 文本"}},
      {u"p \\\\server\\share", {u"p", u"\\\\server\\share"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(text::Utf16ToUtf8(row.line));
    EXPECT_EQ(platform::SplitCommandLine(row.line), row.expected);
  }
}

TEST(QuoteArgument, RoundTripsThroughTheSplitter) {
  const std::u16string values[] = {u"",        u"plain",   u"a b",       u"a\tb",   u"say \"hi\"",
                                   u"back\\",  u"back\\\\", u"x\\\"y",     u"\"",     u"\\\"",
                                   u"中文 \"引号\" \\", u"trailing space ", u"--text", u"a\\b c\\"};
  for (const auto& value : values) {
    SCOPED_TRACE(text::Utf16ToUtf8(value));
    for (auto quote : {platform::QuoteArgument, platform::QuoteArgumentAlways}) {
      // The value sits second because the first token treats backslashes as plain; the end token
      // shows that the value's quoting closed in the right place.
      Args split = platform::SplitCommandLine(u"p " + quote(value) + u" end");
      ASSERT_EQ(split.size(), 3u);
      EXPECT_EQ(split[1], value);
      EXPECT_EQ(split[2], u"end");
    }
  }
  // A round trip cannot show whether quotes were added. The empty value needs them to survive as a
  // token, and the last backslash is doubled or it would escape the closing quote.
  EXPECT_EQ(platform::QuoteArgument(u"plain"), u"plain");
  EXPECT_EQ(platform::QuoteArgument(u""), u"\"\"");
  EXPECT_EQ(platform::QuoteArgumentAlways(u"a\\"), u"\"a\\\\\"");
}

}  // namespace
