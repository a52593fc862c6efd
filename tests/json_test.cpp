/*
 * Checks the JSON engine, tools::JsonTransform, and the printer in tools::json_print that must
 * produce the same bytes. Transform packs one engine call into an Outcome, and tables of rows pin
 * down messages, positions and output. DocBuilder writes random documents together with their
 * expected compact and formatted forms, so these are known without parsing anything.
 * PrintedInPieces and PrintedStreamed run the printer with chosen cuts and thread counts, and
 * their output is held against the builder's forms or the engine's result. The seeds are fixed, so
 * a failure can be repeated from the seed or round in its trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "harness/test_util.h"
#include "text/utf8.h"
#include "tools/json.h"
#include "tools/json_print.h"

namespace {

using tools::kJsonFormat;
using tools::kJsonIndentFour;
using tools::kJsonIndentTab;
using tools::kJsonIndentTwo;
using tools::kJsonMinify;
using tools::kJsonValidate;

struct Outcome {
  bool ok = false;
  // Kept apart from `out` because an empty string alone could not tell a missing result from one
  // of length zero.
  bool hasOutput = false;
  std::string out;
  std::string message;  // UTF-8
  int32_t line = 0;
  int32_t column = 0;
};

// Passes a result buffer in every mode, validate included, so that a test can see whether the
// engine filled it. Output and message are copied into the Outcome because the buffers end with
// this call.
Outcome Transform(const std::string& input, int mode, int indent = kJsonIndentTwo) {
  text::ErrMessage message;
  text::HeapBuf result;
  Outcome o;
  o.ok = tools::JsonTransform(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()), mode,
      indent, &result, &o.line, &o.column, message.Buf());
  o.hasOutput = !result.IsNull();
  if (o.hasOutput) {
    o.out.assign(result.AsBytes());
    // Reads the byte just after the reported length: a result must carry a zero there that the
    // length does not count.
    EXPECT_EQ(result.Bytes()[result.Length()], 0) << "result is not terminated";
  }
  o.message = text::Utf16ToUtf8(message.View());
  return o;
}

// Gives the suffix the engine adds to its messages, so that rows can hold the bare message and the
// two numbers.
std::string Pos(int line, int column) {
  return "（第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列）";
}

// The byte-by-byte position rule, counted the obvious way.
std::pair<int, int> NaivePosition(const std::string& s, size_t offset) {
  // Lines and columns start at 1, and the loop stops before `offset`, so the answer is the
  // position of the byte at `offset` itself.
  int line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    auto b = static_cast<uint8_t>(s[i]);
    if (b == '\n') {
      ++line;
      column = 1;
    } else if (b != '\r' && (b & 0xC0) != 0x80) {
      // A character counts once, at its first byte; continuation bytes (10xxxxxx) and CR add
      // nothing. In a string that starts with é and then has a control byte, the quote is column
      // 1, é column 2 and the control byte column 3.
      ++column;
    }
  }
  return {line, column};
}

// The position is held as numbers because it is checked twice, in the text of the message and in
// the line and column returned.
struct ErrorRow {
  std::string input;
  std::string message;  // without the position suffix
  int line;
  int column;
};

TEST(JsonTransform, ErrorsCarryMessageAndPosition) {
  // Input that ends too early is reported one column past its last character. The wording depends
  // on what was awaited: `[1,2` has a complete value and so names the unclosed container, while
  // `[` or `{"a":` still needs a token and gets the shorter message.
  const ErrorRow rows[] = {
      {"   ", "JSON 输入意外结束", 1, 4},
      {"[1,2", "JSON 输入意外结束（容器未闭合）", 1, 5},
      {"[1,]", "JSON 期望一个值，但遇到 ]", 1, 4},
      {"{\"a\":1,}", "JSON 对象出现多余的逗号或缺少键名", 1, 8},
      {"{\"a\":1,\r\n  }", "JSON 对象出现多余的逗号或缺少键名", 2, 3},
      {"]", "JSON 期望一个值，但遇到 ]", 1, 1},
      {"[}", "JSON 期望一个值，但遇到 }", 1, 2},
      {"{\"a\":}", "JSON 期望一个值，但遇到 }", 1, 6},
      {"[1}", "JSON 数组期望 , 或 ]", 1, 3},
      {"[[1]}", "JSON 数组期望 , 或 ]", 1, 5},
      {"{\"a\":1]", "JSON 对象期望 , 或 }", 1, 7},
      {"{\"a\":1 \"b\":2}", "JSON 对象期望 , 或 }", 1, 8},
      {"{1:2}", "JSON 对象期望键名字符串或 }", 1, 2},
      {"{\"a\"1}", "JSON 对象键名后缺少冒号", 1, 5},
      {"x", "JSON 期望一个值（字符串、数字、对象、数组、true/false/null）", 1, 1},
      {"[+1]", "JSON 期望一个值（字符串、数字、对象、数组、true/false/null）", 1, 2},
      {"1 2", "JSON 顶层值之后存在多余内容", 1, 3},
      {"{}\n\n ]", "JSON 顶层值之后存在多余内容", 3, 2},
      {"[", "JSON 输入意外结束", 1, 2},
      {"{", "JSON 输入意外结束", 1, 2},
      {"{\"a\"", "JSON 输入意外结束", 1, 5},
      {"{\"a\":", "JSON 输入意外结束", 1, 6},
      {"{\"a\":1", "JSON 输入意外结束（容器未闭合）", 1, 7},
      // Numbers.
      {"01", "JSON 数字不允许前导零", 1, 2},
      {"-01", "JSON 数字不允许前导零", 1, 3},
      {"1.", "JSON 数字小数点后缺少数字", 1, 3},
      {"1.e5", "JSON 数字小数点后缺少数字", 1, 3},
      {"-", "JSON 数字不完整", 1, 2},
      {"-a", "JSON 数字不完整", 1, 2},
      {"[-]", "JSON 数字不完整", 1, 3},
      {"1e", "JSON 数字指数部分缺少数字", 1, 3},
      {"1E+", "JSON 数字指数部分缺少数字", 1, 4},
      {"1e+x", "JSON 数字指数部分缺少数字", 1, 4},
      {"1x", "JSON 数字后存在非法字符", 1, 2},
      {"[1.5:", "JSON 数字后存在非法字符", 1, 5},
      {"0.5.1", "JSON 数字后存在非法字符", 1, 4},
      // Literals: always at the first letter.
      {"tru", "JSON 输入意外结束（字面量不完整）", 1, 1},
      {"[nul", "JSON 输入意外结束（字面量不完整）", 1, 2},
      {"trux", "JSON 非法字面量", 1, 1},
      {"[fals3]", "JSON 非法字面量", 1, 2},
      {"truex", "JSON 字面量后存在非法字符", 1, 1},
      {"[null:1]", "JSON 字面量后存在非法字符", 1, 2},
      // Strings.
      {"\"abc", "JSON 字符串未闭合", 1, 5},
      {"\"abcdefghijklmnopqrstuvwxyz", "JSON 字符串未闭合", 1, 28},
      {"\"\\", "JSON 转义序列未完成", 1, 3},
      {"\"\\x\"", "JSON 字符串含非法转义字符", 1, 3},
      {"\"\\U0041\"", "JSON 字符串含非法转义字符", 1, 3},
      {"\"\\u12G4\"", "JSON \\u 转义需要 4 位十六进制", 1, 6},
      {"\"\\u12", "JSON \\u 转义需要 4 位十六进制", 1, 6},
      {"\"\\u\"", "JSON \\u 转义需要 4 位十六进制", 1, 4},
      {"\"a\tb\"", "JSON 字符串含未转义的控制字符", 1, 3},
      {"\"é\x01\"", "JSON 字符串含未转义的控制字符", 1, 3},
      {"\"0123456789abcdef0123\x1f\"", "JSON 字符串含未转义的控制字符", 1, 22},
      {"\"\xC3\"", "JSON 字符串含非法 UTF-8 字节", 1, 2},
      {"\"\xC3", "JSON 字符串含非法 UTF-8 字节", 1, 2},
      {"\"\xC0\x80\"", "JSON 字符串含非法 UTF-8 字节", 1, 2},
      {"\"\x80\"", "JSON 字符串含非法 UTF-8 字节", 1, 2},
      {"\"\xF5\x80\x80\x80\"", "JSON 字符串含非法 UTF-8 字节", 1, 2},
      {"\"ab\xE4\xB8\"", "JSON 字符串含非法 UTF-8 字节", 1, 4},
      {"\"中\xF0\x9F\x98\"", "JSON 字符串含非法 UTF-8 字节", 1, 3},
      {"\"0123456789abcdef\xFF\"", "JSON 字符串含非法 UTF-8 字节", 1, 18},
      // Positions: CR does not move, a two-byte character is one column, a tab is one.
      {"  {\r\nx", "JSON 对象期望键名字符串或 }", 2, 1},
      {"[1,\r\r x]", "JSON 期望一个值（字符串、数字、对象、数组、true/false/null）", 1, 5},
      {"[\"é\" x]", "JSON 数组期望 , 或 ]", 1, 6},
      {"[\"中文\"\r\n\t\t, x]", "JSON 期望一个值（字符串、数字、对象、数组、true/false/null）", 2, 5},
      {"\n\n\n   @", "JSON 期望一个值（字符串、数字、对象、数组、true/false/null）", 4, 4},
  };
  for (const auto& row : rows) {
    // The three modes must agree on message and position, so a change to one of them cannot shift
    // its errors unnoticed.
    for (int mode : {kJsonFormat, kJsonMinify, kJsonValidate}) {
      SCOPED_TRACE("input [" + row.input + "] mode " + std::to_string(mode));
      Outcome o = Transform(row.input, mode);
      EXPECT_FALSE(o.ok);
      // A failed call hands out no partial result, even where format or minify had valid tokens
      // before the fault.
      EXPECT_FALSE(o.hasOutput);
      EXPECT_EQ(o.message, row.message + Pos(row.line, row.column));
      EXPECT_EQ(o.line, row.line);
      EXPECT_EQ(o.column, row.column);
    }
  }
}

TEST(JsonTransform, EmptyInput) {
  text::ErrMessage message;
  text::HeapBuf result;
  // Zero is not a valid position, so the ones expected below show that the engine wrote both
  // values.
  int32_t line = 0, column = 0;
  // Covers a null pointer with length zero as well as a real pointer with length zero.
  for (std::span<const uint8_t> input :
       {std::span<const uint8_t>(), std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(""), 0)}) {
    EXPECT_FALSE(tools::JsonTransform(input, kJsonFormat, 0, &result, &line, &column, message.Buf()));
    EXPECT_EQ(text::Utf16ToUtf8(message.View()), "JSON 输入为空（第 1 行第 1 列）");
    EXPECT_EQ(line, 1);
    EXPECT_EQ(column, 1);
    EXPECT_TRUE(result.IsNull());
  }
}

// An `indent` of 0 stands for two blanks, as the format rows that pass it show.
struct ShapeRow {
  std::string input;
  int mode;
  int indent;
  std::string out;
};

TEST(JsonTransform, FormatsAndMinifiesTokenForToken) {
  // Serves as expected output for compact and for messy input, and again as input to minify, which
  // must lead back to the compact form.
  const std::string eightLines = "[\r\n  1,\r\n  [\r\n    2,\r\n    3\r\n  ],\r\n  {}\r\n]";
  const ShapeRow rows[] = {
      {"[1,[2,3],{}]", kJsonFormat, kJsonIndentTwo, eightLines},
      {" [ 1 ,\n[2,\t3] , { } ]\r\n", kJsonFormat, kJsonIndentTwo, eightLines},
      {eightLines, kJsonMinify, 0, "[1,[2,3],{}]"},
      {"{}", kJsonFormat, 0, "{}"},
      {"[]", kJsonFormat, 0, "[]"},
      {"{ }", kJsonFormat, 0, "{}"},
      {"[[]]", kJsonFormat, kJsonIndentTwo, "[\r\n  []\r\n]"},
      {"[[]]", kJsonFormat, kJsonIndentTab, "[\r\n\t[]\r\n]"},
      {"[[[]]]", kJsonFormat, kJsonIndentTab, "[\r\n\t[\r\n\t\t[]\r\n\t]\r\n]"},
      {"{\"a\":{\"b\":[1]}}", kJsonFormat, kJsonIndentFour,
       "{\r\n    \"a\": {\r\n        \"b\": [\r\n            1\r\n        ]\r\n    }\r\n}"},
      {"{\"a\":1,\"b\":[true,null],\"c\":{}}", kJsonFormat, 0,
       "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    true,\r\n    null\r\n  ],\r\n  \"c\": {}\r\n}"},
      {"1.50E+03", kJsonFormat, 0, "1.50E+03"},
      {" 1.50E+03 ", kJsonMinify, 0, "1.50E+03"},
      {"-0.0e-0", kJsonMinify, 0, "-0.0e-0"},
      {"123456789012345678901234567890.5", kJsonFormat, 0, "123456789012345678901234567890.5"},
      {"[\"\\u00e9\", \"é\\n\\\"\\/\"]", kJsonMinify, 0, "[\"\\u00e9\",\"é\\n\\\"\\/\"]"},
      {"\"\\ud800\"", kJsonFormat, 0, "\"\\ud800\""},
      {"\"\xED\xA0\x80 \xE0\x80\x80 \xF4\x8F\xBF\xBF\"", kJsonMinify, 0,
       "\"\xED\xA0\x80 \xE0\x80\x80 \xF4\x8F\xBF\xBF\""},
      {"{\"b\":1, \"a\":2, \"b\":3}", kJsonMinify, 0, "{\"b\":1,\"a\":2,\"b\":3}"},
      {"{\"b\":1, \"a\":2, \"b\":3}", kJsonFormat, 0,
       "{\r\n  \"b\": 1,\r\n  \"a\": 2,\r\n  \"b\": 3\r\n}"},
      {"  \"x\"\r\n", kJsonFormat, 0, "\"x\""},
      {"true", kJsonMinify, 0, "true"},
      {"[false,null]", kJsonFormat, 0, "[\r\n  false,\r\n  null\r\n]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("input [" + row.input + "] mode " + std::to_string(row.mode) + " indent " +
                 std::to_string(row.indent));
    Outcome o = Transform(row.input, row.mode, row.indent);
    ASSERT_TRUE(o.ok) << o.message;
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.message, "");
  }
}

TEST(JsonTransform, ValidateReturnsNoOutput) {
  Outcome o = Transform("{\"a\":[1,2,{\"b\":null}]}", kJsonValidate);
  EXPECT_TRUE(o.ok);
  // Transform did offer a buffer, so this shows that validate leaves it untouched.
  EXPECT_FALSE(o.hasOutput);
  EXPECT_EQ(o.message, "");
}

TEST(JsonTransform, NestingLimit) {
  const size_t limit = static_cast<size_t>(tools::kJsonMaxDepth);
  // Exactly the permitted number of levels must still pass, both in validate and in minify.
  std::string deep(limit, '[');
  deep.append(limit, ']');
  EXPECT_TRUE(Transform(deep, kJsonValidate).ok);
  Outcome minified = Transform(deep, kJsonMinify);
  ASSERT_TRUE(minified.ok) << minified.message;
  EXPECT_EQ(minified.out, deep);

  std::string deeper(limit + 1, '[');
  deeper.append(limit + 1, ']');
  Outcome o = Transform(deeper, kJsonValidate);
  EXPECT_FALSE(o.ok);
  // The fault lies at the first bracket beyond the limit. All brackets stand on one line, so its
  // column is the limit plus one.
  EXPECT_EQ(o.message, "JSON 嵌套层数超过上限" + Pos(1, tools::kJsonMaxDepth + 1));

  // Objects count the same way.
  std::string objects;
  for (size_t i = 0; i < limit; ++i) objects += "{\"k\":";
  objects += "[]";
  // Each opening `{"k":` takes 5 bytes, which puts the bracket that goes one level too deep at
  // column 5 * limit + 1. The closing braces can be left out, because the depth fault comes before
  // the end of the input is reached.
  EXPECT_EQ(Transform(objects, kJsonValidate).message,
            "JSON 嵌套层数超过上限" + Pos(1, 5 * tools::kJsonMaxDepth + 1));
}

// Nine million numbers: minified about 18 MB, formatted with four blanks about 72 MB.
TEST(JsonTransform, OutputCeilingAppliesOnlyWhenTheBlockGrows) {
  // The compact form is 2 * count + 1 = 18,000,001 bytes and the formatted one 8 * count + 3 =
  // 72,000,003.
  const size_t count = 9000000;
  std::string compact = "[";
  std::string pretty = "[";
  compact.reserve(count * 2 + 2);
  pretty.reserve(count * 8 + 4);
  for (size_t i = 0; i < count; ++i) {
    if (i) {
      compact += ',';
      pretty += ',';
    }
    compact += '7';
    pretty += "\r\n    7";
  }
  compact += ']';
  pretty += "\r\n]";
  // Confirms that the formatted form really exceeds the ceiling; without that the refusal below
  // would prove nothing.
  ASSERT_GT(pretty.size(), static_cast<size_t>(tools::kJsonOutputLimit));

  // The first block (input length + 16) already holds the formatted form of a formatted input.
  Outcome same = Transform(pretty, kJsonFormat, kJsonIndentFour);
  ASSERT_TRUE(same.ok) << same.message;
  EXPECT_TRUE(same.out == pretty);

  // Growing past 64 MiB is refused, at a position inside the input.
  Outcome grown = Transform(compact, kJsonFormat, kJsonIndentFour);
  EXPECT_FALSE(grown.ok);
  // Calling rfind with position 0 tests for a prefix. The column is left open because it depends
  // on where the output had to grow.
  EXPECT_EQ(grown.message.rfind("JSON 输出超出上限（第 1 行第 ", 0), 0u) << grown.message;
  EXPECT_EQ(grown.line, 1);
  EXPECT_GT(grown.column, 1);
  // The input is a single line of one-byte characters, so its size plus one is the largest column
  // a position can have.
  EXPECT_LE(grown.column, static_cast<int32_t>(compact.size()) + 1);

  // The ceiling does not apply to the input: these 72,000,003 bytes are read, and the result is
  // much smaller.
  Outcome minified = Transform(pretty, kJsonMinify);
  ASSERT_TRUE(minified.ok);
  EXPECT_TRUE(minified.out == compact);
}

// Random documents built as a tree and printed three ways by a plain recursive printer: a messy
// input, the compact form and the formatted form. '~' marks string bytes that a test may spoil.
class DocBuilder {
 public:
  // The same seed gives the same document everywhere, since the standard fixes the numbers
  // std::mt19937 produces and Pick uses a plain remainder.
  explicit DocBuilder(uint32_t seed) : rng_(seed) {}

  // Appends one value to all the strings at once. Call it once on a fresh builder with depth 0, as
  // a second call would add a second top-level value. Beyond depth 5 the choice is limited to the
  // four scalar kinds, which ends the recursion; `depth` is also the indentation level of the
  // closing bracket.
  void Value(int depth) {
    int kind = Pick(depth > 5 ? 4 : 6);
    switch (kind) {
      case 0: Scalar(String()); break;
      case 1: Scalar(Number()); break;
      case 2: Scalar(Pick(3) == 0 ? "true" : Pick(2) ? "false" : "null"); break;
      case 3: Scalar(Pick(2) ? String() : Number()); break;
      case 4: Container(depth, false); break;
      default: Container(depth, true); break;
    }
  }

  // The index into `formatted` is the engine's indent value: 0 for two blanks, 1 for four, 2 for a
  // tab. kUnits in LineBreak must keep this order.
  std::string messy, compact, formatted[3];

 private:
  // `n` must be above zero, as it is the divisor.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  // Writes to `messy` alone: whitespace between tokens must leave no trace in the other forms.
  void Blanks() {
    static const char* kBlanks[] = {"", "", " ", "\t", "\r\n", "\n    ", "  \n\t ", "\r "};
    messy += kBlanks[Pick(8)];
  }
  // Leaves the formatted forms to the caller, because there a colon is followed by a blank and
  // members are separated by line breaks.
  void Both(const std::string& token) {
    messy += token;
    compact += token;
  }
  // Also used for object keys, which therefore get random blanks on both sides in the messy form.
  void Scalar(const std::string& token) {
    Blanks();
    Both(token);
    for (auto& f : formatted) f += token;
    Blanks();
  }
  // Touches only the formatted forms. At level 2 they receive CR LF and then four blanks, eight
  // blanks or two tabs.
  void LineBreak(int level) {
    static const char* kUnits[] = {"  ", "    ", "\t"};
    for (int i = 0; i < 3; ++i) {
      formatted[i] += "\r\n";
      for (int l = 0; l < level; ++l) formatted[i] += kUnits[i];
    }
  }
  // Nothing keeps the keys of an object distinct, so duplicates can occur; the engine copies them
  // as they are.
  void Container(int depth, bool object) {
    Blanks();
    Both(object ? "{" : "[");
    for (auto& f : formatted) f += object ? "{" : "[";
    int members = Pick(5);
    for (int i = 0; i < members; ++i) {
      if (i) {
        Both(",");
        for (auto& f : formatted) f += ",";
      }
      LineBreak(depth + 1);
      if (object) {
        Scalar(String());
        Both(":");
        for (auto& f : formatted) f += ": ";
      }
      Value(depth + 1);
    }
    Blanks();
    // An empty container gets no line break and prints as {} or [] even when the messy form has
    // blanks between the brackets. Otherwise the closing bracket returns to the level of the line
    // that opened it.
    if (members) LineBreak(depth);
    Both(object ? "}" : "]");
    for (auto& f : formatted) f += object ? "}" : "]";
    Blanks();
  }
  // The pieces are JSON source text, already escaped, so they can be joined in any order and still
  // form a valid string. Each begins with a complete character, which matters to the test that
  // plants a cut-off sequence in place of a `~`.
  std::string String() {
    static const char* kPieces[] = {"a", "~", "~~", "é", "中文", "😀", "\\n", "\\\"", "\\\\",
                                    "\\u00e9", "\\/", " ", "0123456789abcdefghijklmnop~xyz", "{[,:]}"};
    std::string s = "\"";
    int n = Pick(8);
    // The number of pieces is written by hand here, as in Blanks and Number; it must follow the
    // array, since a larger one would read past its end.
    for (int i = 0; i < n; ++i) s += kPieces[Pick(14)];
    return s + "\"";
  }
  std::string Number() {
    static const char* kNumbers[] = {"0", "-0", "7", "-12", "3.25", "1e9", "-2.5E-3", "1.50E+03",
                                     "123456789012345678901234567890"};
    return kNumbers[Pick(9)];
  }

  std::mt19937 rng_;
};

TEST(JsonTransform, RandomDocumentsAgainstARecursivePrinter) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    DocBuilder doc(seed);
    doc.Value(0);
    SCOPED_TRACE("seed " + std::to_string(seed) + " input [" + doc.messy + "]");
    Outcome minified = Transform(doc.messy, kJsonMinify);
    ASSERT_TRUE(minified.ok) << minified.message;
    EXPECT_EQ(minified.out, doc.compact);
    // Runs over the engine's indent values, which are also the indexes of `formatted`.
    for (int indent = 0; indent < 3; ++indent) {
      Outcome formatted = Transform(doc.messy, kJsonFormat, indent);
      ASSERT_TRUE(formatted.ok);
      EXPECT_EQ(formatted.out, doc.formatted[indent]);
      // Minifying the formatted form restores the compact form.
      EXPECT_EQ(Transform(formatted.out, kJsonMinify).out, doc.compact);
    }
    EXPECT_TRUE(Transform(doc.messy, kJsonValidate).ok);
  }
}

// The sink gets its string through `context` and appends whatever arrives, so a match also shows
// that the pieces come out in document order when several threads work on them.
std::string PrintedInPieces(const std::string& doc, int mode, int indent, size_t piece, int threads) {
  std::string out;
  auto sink = [](void* context, const uint8_t* bytes, size_t count) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
  };
  EXPECT_TRUE(tools::json_print::PrintInPieces(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()), mode, indent, piece,
      threads, sink, &out));
  return out;
}

// The command line's printer gives the engine's bytes with pieces cut anywhere: inside strings,
// escapes, numbers and runs of blanks.
TEST(JsonPrint, PiecesAnywhereGiveTheEnginesBytes) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    DocBuilder doc(seed);
    doc.Value(0);
    SCOPED_TRACE("seed " + std::to_string(seed) + " input [" + doc.messy + "]");
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, size_t{1} << 20}) {
      // Odd piece sizes (1, 3, 7) run on three threads, the even ones on a single thread.
      const int threads = piece % 2 ? 3 : 1;
      ASSERT_EQ(PrintedInPieces(doc.messy, kJsonMinify, 0, piece, threads), doc.compact) << "piece " << piece;
      for (int indent = 0; indent < 3; ++indent) {
        ASSERT_EQ(PrintedInPieces(doc.messy, kJsonFormat, indent, piece, threads), doc.formatted[indent])
            << "piece " << piece << " indent " << indent;
      }
    }
  }
  // A backslash run too long to look back over, and punctuation inside strings.
  const std::string docs[] = {
      "[\"" + std::string(10000, '\\') + "\", 1, {\"a\": [\"\\\"],{:\", 2]}]",
      "{\"k\":\"x\\\\\",\"l\":[[],{}, \"]\"]}",
      "  \"top\"  ",
      "-12.5e3",
  };
  // These documents have no builder behind them, so the engine's own result is the expected one.
  // The long run has an even number of backslashes, which is why the quote after it closes the
  // string.
  for (const std::string& doc : docs) {
    for (int mode : {kJsonFormat, kJsonMinify}) {
      const Outcome engine = Transform(doc, mode, kJsonIndentFour);
      ASSERT_TRUE(engine.ok) << engine.message;
      for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
        EXPECT_EQ(PrintedInPieces(doc, mode, kJsonIndentFour, piece, 2), engine.out) << doc.substr(0, 40) << " piece " << piece;
      }
    }
  }
}

using harness::Feed;

std::string PrintedStreamed(const std::string& doc, int mode, int indent, size_t slice, int threads) {
  std::string out;
  auto sink = [](void* context, const uint8_t* bytes, size_t count) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
  };
  Feed feed{&doc};
  // A slice of 0 selects the overload that takes the document's size and chooses the cut itself;
  // `threads` is ignored in that case.
  const bool ok = slice == 0 ? tools::json_print::PrintStream(&Feed::Read, &feed, mode, indent, doc.size(), sink, &out)
                             : tools::json_print::PrintStream(&Feed::Read, &feed, mode, indent, slice, threads, sink,
                                                              &out);
  EXPECT_TRUE(ok);
  return out;
}

// The printer over a document read a window at a time gives the engine's bytes, window and piece
// edges falling inside strings, escapes, characters, numbers and runs of blanks, and tokens longer
// than a window.
TEST(JsonPrint, StreamedWindowsGiveTheEnginesBytes) {
  struct Cut {
    size_t slice;
    int threads;
  };
  const Cut cuts[] = {{64, 1}, {64, 3}, {128, 2}, {1024, 3}, {0, 0}};
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    DocBuilder doc(seed);
    doc.Value(0);
    SCOPED_TRACE("seed " + std::to_string(seed) + " input [" + doc.messy + "]");
    for (const Cut cut : cuts) {
      ASSERT_EQ(PrintedStreamed(doc.messy, kJsonMinify, 0, cut.slice, cut.threads), doc.compact)
          << "slice " << cut.slice << " threads " << cut.threads;
      for (int indent = 0; indent < 3; ++indent) {
        ASSERT_EQ(PrintedStreamed(doc.messy, kJsonFormat, indent, cut.slice, cut.threads), doc.formatted[indent])
            << "slice " << cut.slice << " threads " << cut.threads << " indent " << indent;
      }
    }
  }
  // Several of these hold something longer than a 64-byte slice: a number of 300 digits touches at
  // least five of them. With a thousand nested brackets the innermost pair is at level 999, and
  // four-blank formatting puts 3,996 blanks before it.
  const std::string docs[] = {
      "[\"" + std::string(10000, '\\') + "\", 1, {\"a\": [\"\\\"],{:\", 2]}]",
      "{\"k\":\"x\\\\\",\"l\":[[],{}, \"]\"]}",
      "  \"top\"  ",
      "-12.5e3",
      "[" + std::string(300, '7') + ", \"" + std::string(500, 'a') + "\u00e9\xE4\xB8\xAD\", {\"\xF0\x9F\x98\x80\": true}]",
      "{\"a\":" + std::string(200, ' ') + "[" + std::string(150, '\n') + "null," + std::string(90, ' ') + "\"\\\"\"]}",
      std::string(1000, '[') + std::string(1000, ']'),
  };
  for (const std::string& doc : docs) {
    for (int mode : {kJsonFormat, kJsonMinify}) {
      const Outcome engine = Transform(doc, mode, kJsonIndentFour);
      ASSERT_TRUE(engine.ok) << engine.message;
      for (const Cut cut : cuts) {
        EXPECT_EQ(PrintedStreamed(doc, mode, kJsonIndentFour, cut.slice, cut.threads), engine.out)
            << doc.substr(0, 40) << " slice " << cut.slice << " threads " << cut.threads;
      }
    }
  }
}

// Each minify kernel the machine has gives the engine's bytes, in pieces cut anywhere and in
// streamed windows.
TEST(JsonPrint, MinifyKernelsGiveTheEnginesBytes) {
  using tools::json_print::MinifyKernel;
  struct Cut {
    // Doubles as the slice when `streamed` is set, where 0 again leaves the cut to the printer.
    size_t piece;
    int threads;
    bool streamed;
  };
  const Cut cuts[] = {{1, 3, false}, {7, 2, false}, {64, 1, false}, {size_t{1} << 20, 1, false},
                      {64, 3, true}, {128, 2, true}, {0, 0, true}};
  std::vector<std::string> docs = {
      "[\"" + std::string(10000, '\\') + "\", 1, {\"a\": [\"\\\"],{:\", 2]}]",
      "{\"k\":\"x\\\\\",\"l\":[[],{}, \"]\"]}",
      "{\"a\":" + std::string(200, ' ') + "[" + std::string(150, '\n') + "null," + std::string(90, '\t') + "\"\\\"\"]}",
  };
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    DocBuilder doc(seed);
    doc.Value(0);
    docs.push_back(doc.messy);
  }
  for (MinifyKernel kernel : {MinifyKernel::kSsse3, MinifyKernel::kCompress}) {
    // A kernel the machine lacks is skipped without a failure, so a pass says nothing about that
    // kernel.
    if (!tools::json_print::MinifySupported(kernel)) continue;
    // The choice stays in force for later calls. It is therefore set once for all documents and
    // put back to kBest after the loop, or the tests that follow would run on the last kernel
    // tried.
    tools::json_print::UseMinifyKernel(kernel);
    for (const std::string& doc : docs) {
      const Outcome engine = Transform(doc, kJsonMinify);
      ASSERT_TRUE(engine.ok) << engine.message;
      for (const Cut cut : cuts) {
        const std::string out = cut.streamed ? PrintedStreamed(doc, kJsonMinify, 0, cut.piece, cut.threads)
                                             : PrintedInPieces(doc, kJsonMinify, 0, cut.piece, cut.threads);
        EXPECT_EQ(out, engine.out) << "kernel " << static_cast<int>(kernel) << " piece " << cut.piece << " "
                                   << doc.substr(0, 40);
      }
    }
  }
  tools::json_print::UseMinifyKernel(MinifyKernel::kBest);
}

// An error planted in a string of an otherwise valid document is found at that byte, whatever
// came before it (long runs, escapes, multi-byte characters, CR LF).
TEST(JsonTransform, PlantedStringErrorsReportTheBytePosition) {
  // `bytes` takes the place of a single `~`, so the rest of the document stays valid and the
  // planted fault is the only one.
  struct Plant {
    std::string bytes;
    size_t shift;  // where the error is reported, relative to the planted bytes
    std::string message;
  };
  const Plant plants[] = {
      {"\x01", 0, "JSON 字符串含未转义的控制字符"},
      {"\x1f", 0, "JSON 字符串含未转义的控制字符"},
      {"\xFF", 0, "JSON 字符串含非法 UTF-8 字节"},
      {"\xE4\xB8", 0, "JSON 字符串含非法 UTF-8 字节"},
      {"\\q", 1, "JSON 字符串含非法转义字符"},
      {"\\u0g", 3, "JSON \\u 转义需要 4 位十六进制"},
  };
  int planted = 0;
  for (uint32_t seed = 1000; seed < 2000; ++seed) {
    DocBuilder doc(seed);
    doc.Value(0);
    std::vector<size_t> marks;
    // Collects the marks from the messy form, as that is the text the engine will read.
    for (size_t i = 0; i < doc.messy.size(); ++i)
      if (doc.messy[i] == '~') marks.push_back(i);
    if (marks.empty()) continue;
    const size_t at = marks[seed % marks.size()];
    const Plant& plant = plants[seed % std::size(plants)];
    std::string input = doc.messy.substr(0, at) + plant.bytes + doc.messy.substr(at + 1);
    // The expected position comes from the plain byte count, independent of the engine, and is
    // taken on the changed input.
    auto [line, column] = NaivePosition(input, at + plant.shift);
    SCOPED_TRACE("seed " + std::to_string(seed) + " offset " + std::to_string(at));
    for (int mode : {kJsonFormat, kJsonValidate}) {
      Outcome o = Transform(input, mode);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.message, plant.message + Pos(line, column));
    }
    ++planted;
  }
  // Documents without a mark are skipped, so this guards against a change to the builder that
  // would leave the test with almost nothing to check.
  EXPECT_GT(planted, 200);
}

// Strings of mixed one- to four-byte characters, long enough for block-wise checking, with one
// bad sequence planted at a random place: the error is at its first byte.
TEST(JsonTransform, Utf8FaultsInLongStringsAreFoundAtTheLeadByte) {
  const char* good[] = {"a", "Z", " ", "é", "中", "😀", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x8F\xBF\xBF"};
  // The cut-off sequences stay broken whatever follows, because each good character starts with a
  // byte that cannot continue another one.
  const char* bad[] = {"\xC3", "\xFF", "\x80", "\xC0\x80", "\xC1\xBF", "\xF5\x80\x80\x80", "\xE4\xB8", "\xF0\x9F\x98"};
  std::mt19937 rng(77);
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    const int before = static_cast<int>(rng() % 40);
    for (int i = 0; i < before; ++i) body += good[rng() % std::size(good)];
    const size_t fault = body.size();
    // One round in four stays free of faults, which shows that the good characters are accepted in
    // any mix and copied unchanged.
    const bool planted = round % 4 != 0;
    if (planted) body += bad[rng() % std::size(bad)];
    const int after = static_cast<int>(rng() % 40);
    for (int i = 0; i < after; ++i) body += good[rng() % std::size(good)];
    const std::string input = "[\"x\", \"" + body + "\"]";
    SCOPED_TRACE("round " + std::to_string(round));
    Outcome o = Transform(input, kJsonMinify);
    if (!planted) {
      ASSERT_TRUE(o.ok) << o.message;
      EXPECT_EQ(o.out, "[\"x\",\"" + body + "\"]");
      continue;
    }
    // The text before the body, `["x", "`, is 7 bytes long, so the fault's offset in the body is
    // moved by 7.
    auto [line, column] = NaivePosition(input, 7 + fault);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, "JSON 字符串含非法 UTF-8 字节" + Pos(line, column));
  }
}

TEST(JsonTransform, MessageIsCutToTheBuffer) {
  const std::string input = "[1,2";
  text::HeapBuf result;
  // Left uninitialised, so the terminator that the std::u16string below depends on has to come
  // from the call. Of the 8 units 6 may hold text, which is just enough for the four letters, the
  // blank and one Chinese character.
  char16_t units[8];
  int32_t line = 0, column = 0;
  EXPECT_FALSE(tools::JsonTransform(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()),
      kJsonFormat, 0, &result, &line, &column, text::ErrBuf(units, 8)));
  // Composed messages stop at capacity - 2 units.
  EXPECT_EQ(std::u16string(units), u"JSON 输");
  // Cutting the message does not affect the position, which is returned separately and in full.
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 5);
}

}  // namespace
