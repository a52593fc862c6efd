// NameStyleConvert: word splitting and joining in the six styles, the output cut and its
// failures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/utf8.h"
#include "tools/naming.h"

namespace {

using tools::NameStyleConvert;

std::u16string U(const std::string& utf8) { return text::Utf8ToUtf16Lenient(utf8); }

// Expects the conversion to succeed, so callers pass a style from 0 to 5 and a capacity of at
// least 1; the failing calls have their own test below.
std::string Convert(const std::string& source, int style, int32_t capacity = tools::kNameBufferSize) {
  // Eight marker units follow the usable part, so a write past the capacity shows up as a changed
  // '#'.
  std::vector<char16_t> dest(static_cast<size_t>(capacity) + 8, u'#');
  std::u16string units = U(source);
  EXPECT_TRUE(NameStyleConvert(units, style, dest.data(), capacity));
  // Nothing past the capacity is touched.
  for (size_t i = static_cast<size_t>(capacity); i < dest.size(); ++i) EXPECT_EQ(dest[i], u'#');
  // Reads up to the first zero unit, so the result depends on the terminator the converter writes.
  return text::Utf16ToUtf8(std::u16string(dest.data()));
}

// Camel, snake, kebab and pascal split into words and drop separators, so a run such as ".."
// counts once and leading ones vanish. Upper and lower only change letter case and keep every
// separator. Case changes touch ASCII letters only: "Ä" stays as it is even in lower.
TEST(NameStyleConvert, SplitsAndJoinsInEveryStyle) {
  struct Row {
    const char* source;
    const char* camel;
    const char* snake;
    const char* kebab;
    const char* pascal;
    const char* upper;
    const char* lower;
  };
  const Row rows[] = {
      // The last capital of an acronym begins the next word.
      {"XMLParserConfig", "xmlParserConfig", "xml_parser_config", "xml-parser-config",
       "XmlParserConfig", "XMLPARSERCONFIG", "xmlparserconfig"},
      {"getJSONValue", "getJsonValue", "get_json_value", "get-json-value", "GetJsonValue",
       "GETJSONVALUE", "getjsonvalue"},
      // A capital after a digit starts a word.
      {"HTML5Parser", "html5Parser", "html5_parser", "html5-parser", "Html5Parser", "HTML5PARSER",
       "html5parser"},
      {"item2Name", "item2Name", "item2_name", "item2-name", "Item2Name", "ITEM2NAME", "item2name"},
      {"A1B2", "a1B2", "a1_b2", "a1-b2", "A1B2", "A1B2", "a1b2"},
      {"2ndPlace", "2ndPlace", "2nd_place", "2nd-place", "2ndPlace", "2NDPLACE", "2ndplace"},
      {"ABC", "abc", "abc", "abc", "Abc", "ABC", "abc"},
      {"user_id", "userId", "user_id", "user-id", "UserId", "USER_ID", "user_id"},
      {"user-id", "userId", "user_id", "user-id", "UserId", "USER-ID", "user-id"},
      {"user id", "userId", "user_id", "user-id", "UserId", "USER ID", "user id"},
      {"userId", "userId", "user_id", "user-id", "UserId", "USERID", "userid"},
      {"hello world", "helloWorld", "hello_world", "hello-world", "HelloWorld", "HELLO WORLD",
       "hello world"},
      {"MyName", "myName", "my_name", "my-name", "MyName", "MYNAME", "myname"},
      {"  __a..b//c\t\x01", "aBC", "a_b_c", "a-b-c", "ABC", "  __A..B//C\t\x01", "  __a..b//c\t\x01"},
      // Runs above U+007F are words of their own and keep their characters.
      {"中文 ID", "中文Id", "中文_id", "中文-id", "中文Id", "中文 ID", "中文 id"},
      {"abc中文def", "abc中文Def", "abc_中文_def", "abc-中文-def", "Abc中文Def", "ABC中文DEF",
       "abc中文def"},
      {"ÄpfelBaum", "ÄPfelBaum", "Ä_pfel_baum", "Ä-pfel-baum", "ÄPfelBaum", "ÄPFELBAUM",
       "Äpfelbaum"},
      {"a😀b", "a😀B", "a_😀_b", "a-😀-b", "A😀B", "A😀B", "a😀b"},
      {"-_. /!?", "", "", "", "", "-_. /!?", "-_. /!?"},
      {"", "", "", "", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // The position in this array is the style number passed to Convert, so its order must follow
    // the converter's numbering.
    const char* expected[] = {row.camel, row.snake, row.kebab, row.pascal, row.upper, row.lower};
    for (int style = 0; style < 6; ++style) {
      EXPECT_EQ(Convert(row.source, style), expected[style]) << "style " << style;
    }
  }
}

// Capacity counts UTF-16 units including the terminator. "ab cd" as snake with capacity 4 has room
// for three units and gives "ab_": a cut may leave a trailing separator. Writing ends at the first
// character that does not fit, so "a😀b" with capacity 3 gives "A", although "b" alone would still
// fit.
TEST(NameStyleConvert, CutsAtCapacityMinusOneWithoutSplittingAPair) {
  struct Row {
    const char* source;
    int style;
    int32_t capacity;
    const char* expected;
  };
  // The rows hold only pointers into these strings, so both must outlive the table.
  const std::string long600(600, 'a'), a511(511, 'a');
  const Row rows[] = {
      {"abcdef", 1, 4, "abc"},
      {"ab cd", 1, 3, "ab"},
      {"ab cd", 1, 4, "ab_"},
      {"ab cd", 1, 5, "ab_c"},
      {"abc", 0, 1, ""},
      {"hello world", 4, 6, "HELLO"},
      {long600.c_str(), 5, tools::kNameBufferSize, a511.c_str()},
      {long600.c_str(), 1, tools::kNameBufferSize, a511.c_str()},
      // The pair needs two units; with one left, writing stops before it.
      {"ab😀", 1, 5, "ab_"},
      {"ab😀", 1, 6, "ab_😀"},
      {"a😀b", 4, 3, "A"},
      {"a😀b", 4, 4, "A😀"},
      {"a😀b", 4, 5, "A😀B"},
  };
  for (const Row& row : rows) {
    // The source is shortened to keep the 600-letter rows readable, and the capacity is added
    // because several rows share a source.
    SCOPED_TRACE(std::string(row.source).substr(0, 20) + " cap " + std::to_string(row.capacity));
    EXPECT_EQ(Convert(row.source, row.style, row.capacity), row.expected);
  }
}

// A null destination or zero capacity fails without writing anything. A style outside 0 to 5 also
// fails, but leaves an empty string in the destination.
TEST(NameStyleConvert, FailsOnBadDestinationOrStyle) {
  char16_t dest[8] = {u'#', u'#'};
  EXPECT_FALSE(NameStyleConvert(u"abc", 0, nullptr, 8));
  EXPECT_FALSE(NameStyleConvert(u"abc", 0, dest, 0));
  EXPECT_EQ(dest[0], u'#');
  EXPECT_FALSE(NameStyleConvert(u"abc", 6, dest, 8));
  EXPECT_EQ(dest[0], 0);
  // The marker is put back because the previous call cleared it; otherwise the next check would
  // pass even if nothing were written.
  dest[0] = u'#';
  EXPECT_FALSE(NameStyleConvert(u"abc", -1, dest, 8));
  EXPECT_EQ(dest[0], 0);
  // An absent source is an empty success.
  dest[0] = u'#';
  // A default view has a null data pointer and length zero, which differs from a null destination:
  // it succeeds and writes just the terminator.
  EXPECT_TRUE(NameStyleConvert(std::u16string_view(), 3, dest, 8));
  EXPECT_EQ(dest[0], 0);
}

}  // namespace
