// Field reader and escapers of the page channel.
#include <gtest/gtest.h>

#include "host/core/json_fields.h"

namespace WebView2ToolHost {
namespace {

TEST(JsonGetString, ReadsFieldsAsTheBridgeSendsThem) {
  struct Row {
    const char16_t* message;
    const char16_t* key;
    const char16_t* expected;
  };
  const Row rows[] = {
      // A doubled backslash stands for one backslash, so \\u263a stays literal text.
      {u"{\"type\":\"run\",\"id\":\"h1\",\"args\":\"a \\\"b\\\" \\\\u263a\",\"lane\":\"control\"}",
       u"args", u"a \"b\" \\u263a"},
      {u"{\"type\":\"run\",\"id\":\"h1\"}", u"id", u"h1"},
      {u"{\"type\":\"run\"}", u"id", u""},
      {u"{\"type\" : \"run\"}", u"type", u""},  // no white space in the pattern
      {u"{\"type\": \"run\"}", u"type", u""},
      {u"{\"a\":\"x\\ny\\rz\\tw\"}", u"a", u"x\ny\rz\tw"},
      {u"{\"a\":\"\\u263a\\u0041\"}", u"a", u"\u263a" u"A"},
      {u"{\"a\":\"\\ud83d\\ude00\"}", u"a", u"\U0001F600"},  // surrogates combine
      {u"{\"a\":\"\\/\\b\\q\"}", u"a", u"/bq"},                 // other escapes keep the char
      {u"{\"a\":\"open", u"a", u"open"},                        // unterminated: to the end
      {u"{\"a\":\"end\\", u"a", u"end\\"},                      // trailing backslash kept
      {u"{\"a\":\"\\u41\"}", u"a", u"A"},  // stops at the first non-hex, skips six
      {u"{\"a\":\"\\u12", u"a", u"\x12"},  // fewer digits at the end of the text
      {u"{\"o\":{\"id\":\"inner\"},\"id\":\"outer\"}", u"id", u"inner"},  // first occurrence
      {u"", u"a", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::u16string(row.message).size());
    EXPECT_EQ(JsonGetString(row.message, row.key), row.expected);
  }
}

// A run request as the bridge sends a large document: the fields after its argument are found
// past megabytes full of quotes, escapes, the keys themselves inside the value, and units whose
// low byte is a quote's or a colon's.
TEST(JsonGetString, FindsFieldsAfterALongArgument) {
  std::u16string doc;
  for (int k = 0; k < 20000; ++k)
    doc += u"{\"lane\":\"query\",\"timeoutMs\":9,\"id\":\"x\\\"\u0122\u013A\"}\n";
  const std::u16string args = u"--ui json --text \"" + doc + u"\"";
  const std::u16string message = u"{\"type\":\"run\",\"id\":\"h7\",\"args\":\"" + JsonEscapeText(args) +
                                 u"\",\"lane\":\"control\",\"timeoutMs\":250}";
  EXPECT_EQ(JsonGetString(message, u"id"), u"h7");
  EXPECT_TRUE(JsonGetString(message, u"args") == args);
  EXPECT_EQ(JsonGetString(message, u"lane"), u"control");
  EXPECT_EQ(JsonGetInt(message, u"timeoutMs", 0), 250);
  EXPECT_EQ(JsonGetString(message, u"policy"), u"");
  EXPECT_EQ(JsonGetInt(message, u"lane2", 77), 77);
  // \u with a quote among its six units reads on past that quote, and the value is written whole.
  EXPECT_EQ(JsonGetString(u"{\"a\":\"x\\u\"yz\"}", u"a"), std::u16string(u"x\0}", 3));
}

TEST(JsonGetIntAndBool, FollowTheReaderRules) {
  struct IntRow {
    const char16_t* message;
    int64_t expected;
  };
  const IntRow ints[] = {
      {u"{\"timeoutMs\":1500}", 1500},
      {u"{\"timeoutMs\":1500.9}", 1500},
      {u"{\"timeoutMs\":-5}", -5},
      {u"{\"timeoutMs\":\"200\"}", 77},
      {u"{\"timeoutMs\": \t42}", 42},
      {u"{\"timeoutMs\":-}", 77},
      {u"{\"timeoutMs\":-", 77},
      {u"{\"timeoutMs\":1e3}", 1},
      {u"{}", 77},
  };
  for (const IntRow& row : ints) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(JsonGetInt(row.message, u"timeoutMs", 77), row.expected);
  }
  struct BoolRow {
    const char16_t* message;
    bool fallback;
    bool expected;
  };
  const BoolRow bools[] = {
      {u"{\"saveSize\":true}", false, true},   {u"{\"saveSize\": false}", true, false},
      {u"{\"saveSize\":\"true\"}", false, false}, {u"{\"saveSize\":1}", true, true},
      {u"{\"savePos\":false}", true, true},    {u"{\"saveSize\":tru}", false, false},
  };
  for (const BoolRow& row : bools) {
    EXPECT_EQ(JsonGetBool(row.message, u"saveSize", row.fallback), row.expected);
  }
}

TEST(Escapers, JsonEscapeTextAndJsQuoteAscii) {
  EXPECT_EQ(JsonEscapeText(u"a\tb\nc\rd\"e\\f"), u"a\\tb\\nc\\rd\\\"e\\\\f");
  EXPECT_EQ(JsonEscapeText(u"form\ffeed\x01" u"x"), u"form feed x");  // other controls: space
  EXPECT_EQ(JsonEscapeText(u"\u4e2d\U0001F600"), u"\u4e2d\U0001F600");  // non-ASCII unchanged
  EXPECT_EQ(JsonEscapeText(u""), u"");
  EXPECT_EQ(JsQuoteAscii(u""), u"\"\"");
  EXPECT_EQ(JsQuoteAscii(u"Quenlar.exe"), u"\"Quenlar.exe\"");
  EXPECT_EQ(JsQuoteAscii(u"a\"b\\c"), u"\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsQuoteAscii(u"\n\x7f\u4e2d~"), u"\"\\u000a\\u007f\\u4e2d~\"");
  EXPECT_EQ(JsQuoteAscii(u"</script>\u2028"), u"\"</script>\\u2028\"");
}

}  // namespace
}  // namespace WebView2ToolHost
