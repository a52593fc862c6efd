#include "tools/json.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"
#include "text/convert.h"
#include "text/grow_buf.h"
#include "tools/json_bytes.h"
#include "tools/json_fast.h"
#include "tools/json_print.h"

namespace tools {
namespace {

using json_bytes::Is;
using json_bytes::kBlank;
using json_bytes::kDelim;
using json_bytes::kDigit;
using json_bytes::kEscape;
using json_bytes::kHex;
using json_bytes::kPlain;
using json_bytes::SkipMoreBlanks;

// The scanning position. The scanner itself moves a plain pointer; line and column follow the
// byte-by-byte rule over the consumed bytes and are worked out from them when an error is
// recorded, which gives the same numbers as counting along the way without its cost.
struct JsonCursor {
  const uint8_t* text = nullptr;
  int32_t length = 0;
  int32_t position = 0;
  int32_t line = 1;
  int32_t column = 1;
  bool errorRecorded = false;
  int32_t errorLine = 1;
  int32_t errorColumn = 1;
  text::ErrBuf err;
};

// Line feed: next line, column 1. Carriage return and UTF-8 continuation bytes: no move, so a
// column counts characters. Anything else: next column.
void Locate(JsonCursor& c) {
  const uint8_t* p = c.text;
  const uint8_t* const stop = c.text + c.position;
  int32_t line = 1;
  const uint8_t* lineStart = p;
  while (p < stop) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(stop - p));
    if (!lf) break;
    ++line;
    p = static_cast<const uint8_t*>(lf) + 1;
    lineStart = p;
  }
  int32_t column = 1;
  for (const uint8_t* q = lineStart; q < stop; ++q) {
    if (*q != '\r' && (*q & 0xC0) != 0x80) ++column;
  }
  c.line = line;
  c.column = column;
}

// Message plus "（第 L 行第 C 列）"; the first report fixes the position.
[[gnu::cold, gnu::noinline]] void Report(JsonCursor& c, const uint8_t* at,
                                         std::u16string_view message) {
  if (!c.errorRecorded) {
    c.position = static_cast<int32_t>(at - c.text);
    Locate(c);
    c.errorRecorded = true;
    c.errorLine = c.line;
    c.errorColumn = c.column;
  }
  char16_t line[32];
  char16_t column[32];
  text::FormatInt64(c.errorLine, line, 32);
  text::FormatInt64(c.errorColumn, column, 32);
  c.err.Compose({message, u"（第 ", line, u" 行第 ", column, u" 列）"});
}

// Open containers, two bytes each: is-object and has-members.
struct ContainerStack {
  text::GrowBlock block;
  int32_t depth = 0;

  bool Init() { return block.Start(64 * 2); }
  bool Push(bool isObject) {
    if (!block.Reserve(2)) return false;
    uint8_t* entry = block.End();
    entry[0] = isObject ? 1 : 0;
    entry[1] = 0;
    block.Advance(2);
    ++depth;
    return true;
  }
  void Pop() {
    --depth;
    block.buf.length -= 2;
  }
  uint8_t* Top() const { return block.buf.data + (depth - 1) * 2; }
  bool TopIsObject() const { return Top()[0] != 0; }
  bool TopHasMembers() const { return Top()[1] != 0; }
  void MarkTop() {
    if (depth > 0) Top()[1] = 1;
  }
};

// Each call site has its own habit (a colon follows its key at once, a comma is followed by a
// line break in pretty input), so the first test is cheap to predict there.
[[gnu::always_inline]] inline const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
  if (p < end && Is(*p, kBlank)) return SkipMoreBlanks(p + 1, end);
  return p;
}

#if defined(__SSE2__)
// Checks 16 bytes of string body that start on a character boundary. Answers how many of them
// may be consumed at once (up to the first quote, backslash or control byte, or up to a character
// that runs past the block), or 0 when the bytes need the byte-by-byte rules: then the block
// holds a fault, which those rules find and place. The UTF-8 rule is the engine's own: leads
// C2-DF, E0-EF, F0-F4 with 1, 2, 3 continuation bytes, nothing more.
[[gnu::always_inline]] inline int StringBlock(__m128i v, bool& special) {
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
  const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
  const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
  special = stop != 0;
  if (!high) return stop ? __builtin_ctz(stop) : 16;
  const __m128i top2 = _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i lead2 = _mm_cmpeq_epi8(top2, _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i lead3 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                       _mm_set1_epi8(static_cast<char>(0xE0)));
  const __m128i lead4 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0))),
                                       _mm_set1_epi8(static_cast<char>(0xF0)));
  const __m128i cont = _mm_cmpeq_epi8(top2, _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i expected = _mm_or_si128(_mm_or_si128(_mm_slli_si128(lead2, 1), _mm_slli_si128(lead3, 2)),
                                        _mm_slli_si128(lead4, 3));
  const __m128i c0c1 = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                      _mm_set1_epi8(static_cast<char>(0xC0)));
  const __m128i upToF4 = _mm_cmpeq_epi8(_mm_subs_epu8(v, _mm_set1_epi8(static_cast<char>(0xF4))), _mm_setzero_si128());
  const unsigned bad = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_xor_si128(expected, cont), c0c1))) |
                       (~static_cast<unsigned>(_mm_movemask_epi8(upToF4)) & 0xFFFFu);
  if (stop) {
    // A character cut by the stop byte shows as a missing continuation at that byte.
    const int k = __builtin_ctz(stop);
    return (bad & ((2u << k) - 1)) ? 0 : k;
  }
  if (bad) return 0;
  const unsigned cross = (static_cast<unsigned>(_mm_movemask_epi8(lead2)) & 0x8000u) |
                         (static_cast<unsigned>(_mm_movemask_epi8(lead3)) & 0xC000u) |
                         (static_cast<unsigned>(_mm_movemask_epi8(lead4)) & 0xE000u);
  return cross ? __builtin_ctz(cross) : 16;
}
#endif

// p stands on the opening quote. Answers the byte after the closing quote, or null after a report.
[[gnu::always_inline]] inline const uint8_t* ScanString(JsonCursor& c, const uint8_t* p, const uint8_t* end) {
  ++p;
  for (;;) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      bool special = false;
      const int run = StringBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), special);
      p += run;
      if (special && run < 16) {
        // Either p stands on the stop byte (whose rules follow), or on a fault before it.
        if (*p < 0x80 && !Is(*p, kPlain)) goto attention;
        break;
      }
      if (run == 0) break;
    }
#endif
    while (p < end && Is(*p, kPlain)) ++p;
    if (p == end) {
      Report(c, p, u"JSON 字符串未闭合");
      return nullptr;
    }
#if defined(__SSE2__)
  attention:
#endif
    uint8_t b = *p;
    if (b == '"') return p + 1;
    if (b == '\\') {
      ++p;
      if (p == end) {
        Report(c, p, u"JSON 转义序列未完成");
        return nullptr;
      }
      if (*p == 'u') {
        ++p;
        for (int i = 0; i < 4; ++i, ++p) {
          if (p == end || !Is(*p, kHex)) {
            Report(c, p, u"JSON \\u 转义需要 4 位十六进制");
            return nullptr;
          }
        }
      } else if (Is(*p, kEscape)) {
        ++p;
      } else {
        Report(c, p, u"JSON 字符串含非法转义字符");
        return nullptr;
      }
      continue;
    }
    if (b < 0x20) {
      Report(c, p, u"JSON 字符串含未转义的控制字符");
      return nullptr;
    }
    // Non-ASCII, one character at a time.
    do {
      int follow = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
      if (follow == 0 || end - p <= follow) {
        Report(c, p, u"JSON 字符串含非法 UTF-8 字节");
        return nullptr;
      }
      for (int i = 1; i <= follow; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
          Report(c, p, u"JSON 字符串含非法 UTF-8 字节");
          return nullptr;
        }
      }
      p += follow + 1;
    } while (p < end && (b = *p) >= 0x80);
  }
}

// p stands on "-" or a digit (RFC 8259 grammar).
[[gnu::always_inline]] inline const uint8_t* ScanNumber(JsonCursor& c, const uint8_t* p, const uint8_t* end) {
  if (*p == '-') {
    ++p;
    if (p == end) {
      Report(c, p, u"JSON 数字不完整");
      return nullptr;
    }
  }
  if (*p == '0') {
    ++p;
    if (p < end && Is(*p, kDigit)) {
      Report(c, p, u"JSON 数字不允许前导零");
      return nullptr;
    }
  } else if (*p >= '1' && *p <= '9') {
    ++p;
    while (p < end && Is(*p, kDigit)) ++p;
  } else {
    Report(c, p, u"JSON 数字不完整");
    return nullptr;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !Is(*p, kDigit)) {
      Report(c, p, u"JSON 数字小数点后缺少数字");
      return nullptr;
    }
    while (p < end && Is(*p, kDigit)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !Is(*p, kDigit)) {
      Report(c, p, u"JSON 数字指数部分缺少数字");
      return nullptr;
    }
    while (p < end && Is(*p, kDigit)) ++p;
  }
  if (p < end && !Is(*p, kDelim)) {
    Report(c, p, u"JSON 数字后存在非法字符");
    return nullptr;
  }
  return p;
}

// p stands on "t", "f" or "n"; every failure is reported at that letter.
[[gnu::always_inline]] inline const uint8_t* ScanLiteral(JsonCursor& c, const uint8_t* p, const uint8_t* end) {
  std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
  if (end - p < static_cast<ptrdiff_t>(word.size())) {
    Report(c, p, u"JSON 输入意外结束（字面量不完整）");
    return nullptr;
  }
  // Four bytes at once ("fals" for false, whose last letter is checked apart).
  uint32_t head, want;
  std::memcpy(&head, p, 4);
  std::memcpy(&want, word.data(), 4);
  if (head != want || (word.size() == 5 && p[4] != 'e')) {
    Report(c, p, u"JSON 非法字面量");
    return nullptr;
  }
  const uint8_t* after = p + word.size();
  if (after < end && !Is(*after, kDelim)) {
    Report(c, p, u"JSON 字面量后存在非法字符");
    return nullptr;
  }
  return after;
}

// The pass itself, one instance per mode so that validate carries no printer and minify no
// indentation. The scanner states are code locations (value, after_value, key) rather than a
// variable: each place then has its own, far better predicted, branches. Each token accepted is
// handed to the printer's steps at once, so that an output beyond its ceiling is reported where
// it happens, before any fault further on.
template <int kMode>
bool Transform(JsonCursor& c, ContainerStack& stack, json_print::Out& out, int indent) {
  json_print::Steps<kMode> print(out, indent);

  const uint8_t* p = c.text;
  const uint8_t* const end = c.text + c.length;
  const uint8_t* token = nullptr;
  const uint8_t* tokenEnd = nullptr;
  uint8_t b = 0;

value:  // ExpectValue
  p = SkipBlanks(p, end);
  if (p == end) goto ended;
  b = *p;
  if (b == '"') {
    tokenEnd = ScanString(c, p, end);
  } else if (b == '-' || Is(b, kDigit)) {
    tokenEnd = ScanNumber(c, p, end);
  } else if (b == '{' || b == '[') {
    if (stack.depth >= kJsonMaxDepth) {
      Report(c, p, u"JSON 嵌套层数超过上限");
      return false;
    }
    stack.MarkTop();
    if (!stack.Push(b == '{')) {
      Report(c, p, text::kOutOfMemory);
      return false;
    }
    ++p;
    if (!print.Open(b)) goto overflow;
    if (b == '{') goto key;
    goto value;
  } else if (b == ']') {
    // Only an array that is still empty may close here; after a comma a value must come.
    if (stack.depth > 0 && !stack.TopIsObject() && !stack.TopHasMembers()) goto close;
    Report(c, p, u"JSON 期望一个值，但遇到 ]");
    return false;
  } else if (b == '}') {
    Report(c, p, u"JSON 期望一个值，但遇到 }");
    return false;
  } else if (b == 't' || b == 'f' || b == 'n') {
    tokenEnd = ScanLiteral(c, p, end);
  } else {
    Report(c, p, u"JSON 期望一个值（字符串、数字、对象、数组、true/false/null）");
    return false;
  }
  if (!tokenEnd) return false;
  token = p;
  p = tokenEnd;
  if (!print.Scalar(token, tokenEnd)) goto overflow;
  stack.MarkTop();

after_value:  // ExpectCommaOrClose, or ScanDone at depth 0
  p = SkipBlanks(p, end);
  if (stack.depth == 0) {
    if (p != end) {
      Report(c, p, u"JSON 顶层值之后存在多余内容");
      return false;
    }
    return true;
  }
  if (p == end) {
    Report(c, p, u"JSON 输入意外结束（容器未闭合）");
    return false;
  }
  b = *p;
  if (stack.TopIsObject()) {
    if (b == ',') {
      ++p;
      if (!print.Punct(',')) goto overflow;
      goto key;
    }
    if (b == '}') goto close;
    Report(c, p, u"JSON 对象期望 , 或 }");
    return false;
  }
  if (b == ',') {
    ++p;
    if (!print.Punct(',')) goto overflow;
    goto value;
  }
  if (b == ']') goto close;
  Report(c, p, u"JSON 数组期望 , 或 ]");
  return false;

key:  // ExpectKey, then ExpectColon
  p = SkipBlanks(p, end);
  if (p == end) goto ended;
  b = *p;
  if (b == '}') {
    if (!stack.TopHasMembers()) goto close;
    Report(c, p, u"JSON 对象出现多余的逗号或缺少键名");
    return false;
  }
  if (b != '"') {
    Report(c, p, u"JSON 对象期望键名字符串或 }");
    return false;
  }
  tokenEnd = ScanString(c, p, end);
  if (!tokenEnd) return false;
  token = p;
  p = tokenEnd;
  if (!print.Scalar(token, tokenEnd)) goto overflow;
  stack.MarkTop();
  p = SkipBlanks(p, end);
  if (p == end) goto ended;
  if (*p != ':') {
    Report(c, p, u"JSON 对象键名后缺少冒号");
    return false;
  }
  ++p;
  if (!print.Punct(':')) goto overflow;
  goto value;

close:  // b is the closer, matching the top container
  ++p;
  if (!print.Close(b)) goto overflow;
  stack.Pop();
  stack.MarkTop();
  goto after_value;

ended:
  Report(c, p, u"JSON 输入意外结束");
  return false;

overflow:
  Report(c, p, kJsonOutputTooLarge);
  return false;
}

}  // namespace

bool JsonTransform(std::span<const uint8_t> input, int mode, int indent, text::HeapBuf* result,
                   int32_t* errorLine, int32_t* errorColumn, text::ErrBuf err) {
  if (result) result->Reset();
  if (errorLine) *errorLine = 0;
  if (errorColumn) *errorColumn = 0;
  err.Clear();
  JsonCursor c;
  c.err = err;
  auto fail = [&]() {
    if (errorLine) *errorLine = c.errorLine;
    if (errorColumn) *errorColumn = c.errorColumn;
    if (err.Empty()) err.Set(u"JSON 解析失败");
    return false;
  };
  if (input.empty() || !input.data()) {
    err.Set(u"JSON 输入为空（第 1 行第 1 列）");
    return fail();
  }
  if (input.size() > static_cast<size_t>(INT32_MAX)) {
    err.Set(text::kOutOfMemory);
    return fail();
  }
  c.text = input.data();
  c.length = static_cast<int32_t>(input.size());
  // The vector pass only ever confirms; anything doubtful is left to the scanner, whose messages
  // and positions are the only ones.
  if (mode == kJsonValidate && json_fast::Validate(c.text, c.length)) return true;

  text::GrowBlock output;
  int64_t first = static_cast<int64_t>(c.length) + 16;
  if (first > INT32_MAX) first = INT32_MAX;
  output.buf.limit = kJsonOutputLimit;
  // Validate never writes: its block would only cost the allocation.
  output.buf.data = mode == kJsonValidate
                        ? nullptr
                        : static_cast<uint8_t*>(text::Allocate(static_cast<uint64_t>(first)));
  if (output.buf.data) {
    output.buf.capacity = static_cast<int32_t>(first);  // Allocate asks large blocks for huge pages
  } else {
    output.buf.failed = true;  // the first write reports it
  }
  json_print::Out out;
  out.Attach(output.buf);
  out.SetInputEnd(c.text + c.length);  // tokens come from the input: 16-byte loads stay inside it

  ContainerStack stack;
  if (!stack.Init()) {
    err.Set(text::kOutOfMemory);
    return fail();
  }

  bool ok = mode == kJsonValidate ? Transform<kJsonValidate>(c, stack, out, indent)
            : mode == kJsonMinify ? Transform<kJsonMinify>(c, stack, out, indent)
                                  : Transform<kJsonFormat>(c, stack, out, indent);
  if (!ok) return fail();
  if (mode == kJsonValidate || !result) return true;

  text::GrowBuf& buf = output.buf;
  buf.length = static_cast<int32_t>(out.Length());
  if (buf.length == buf.capacity && buf.capacity < INT32_MAX) {
    // Room for the terminator; the block stays usable without it if the heap says no.
    if (void* bigger = std::realloc(buf.data, static_cast<size_t>(buf.capacity) + 1)) {
      buf.data = static_cast<uint8_t*>(bigger);
      ++buf.capacity;
    }
  }
  if (buf.length < buf.capacity) buf.data[buf.length] = 0;
  *result = text::HeapBuf(buf.data, buf.length);
  buf.data = nullptr;
  return true;
}

}  // namespace tools
