#include "tools/json.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "text/convert.h"
#include "text/grow_buf.h"

namespace tools {
namespace {

enum class Tok : uint8_t { None, Open, Close, Comma, Colon, Scalar };

constexpr uint8_t kBlank = 1;    // space, tab, line feed, carriage return
constexpr uint8_t kDelim = 2;    // what may follow a number or literal: blanks , } ]
constexpr uint8_t kDigit = 4;
constexpr uint8_t kHex = 8;
constexpr uint8_t kPlain = 16;   // string bytes that need no attention: 0x20-0x7F but " and backslash
constexpr uint8_t kEscape = 32;  // letters after a backslash other than u

struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int b = 0x20; b < 0x80; ++b) of[b] |= kPlain;
    of[static_cast<uint8_t>('"')] &= static_cast<uint8_t>(~kPlain);
    of[static_cast<uint8_t>('\\')] &= static_cast<uint8_t>(~kPlain);
    for (int b : {' ', '\t', '\n', '\r'}) of[b] |= kBlank | kDelim;
    for (int b : {',', '}', ']'}) of[b] |= kDelim;
    for (int b = '0'; b <= '9'; ++b) of[b] |= kDigit | kHex;
    for (int b = 'a'; b <= 'f'; ++b) of[b] |= kHex;
    for (int b = 'A'; b <= 'F'; ++b) of[b] |= kHex;
    for (int b : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) of[b] |= kEscape;
  }
};
constexpr ByteClasses kClass;

inline bool Is(uint8_t b, uint8_t cls) { return (kClass.of[b] & cls) != 0; }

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
  uint8_t* entries = nullptr;
  int32_t size = 0;  // in entries
  int32_t depth = 0;

  ~ContainerStack() { text::Release(entries); }
  bool Init() {
    entries = static_cast<uint8_t*>(text::Allocate(64 * 2));
    size = entries ? 64 : 0;
    return entries != nullptr;
  }
  bool Push(bool isObject) {
    if (depth == size) {
      auto* bigger = static_cast<uint8_t*>(text::Allocate(static_cast<uint64_t>(size) * 4));
      if (!bigger) return false;
      std::memcpy(bigger, entries, static_cast<size_t>(depth) * 2);
      text::Release(entries);
      entries = bigger;
      size *= 2;
    }
    entries[depth * 2] = isObject ? 1 : 0;
    entries[depth * 2 + 1] = 0;
    ++depth;
    return true;
  }
  bool TopIsObject() const { return entries[(depth - 1) * 2] != 0; }
  bool TopHasMembers() const { return entries[(depth - 1) * 2 + 1] != 0; }
  void MarkTop() {
    if (depth > 0) entries[(depth - 1) * 2 + 1] = 1;
  }
};

// The output GrowBuf with the common case inlined; growth, ceiling and failure stay with
// GrowBufAppend.
struct Output {
  text::GrowBuf buf;
  const uint8_t* inputEnd = nullptr;  // tokens come from the input: 16-byte loads stay inside it

  ~Output() { text::Release(buf.data); }
  bool Put(const uint8_t* bytes, size_t count) {
    const int64_t room = static_cast<int64_t>(buf.capacity) - buf.length;
#if defined(__SSE2__)
    // Most tokens are short: one 16-byte copy, the bytes past the token being overwritten later.
    if (count <= 16 && room >= 16 && inputEnd - bytes >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buf.data + buf.length),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
      buf.length += static_cast<int32_t>(count);
      return true;
    }
#endif
    if (static_cast<int64_t>(count) <= room) {
      std::memcpy(buf.data + buf.length, bytes, count);
      buf.length += static_cast<int32_t>(count);
      return true;
    }
    return text::GrowBufAppend(buf, bytes, static_cast<int64_t>(count));
  }
  bool PutByte(uint8_t b) {
    if (buf.length < buf.capacity) {
      buf.data[buf.length++] = b;
      return true;
    }
    return text::GrowBufAppend(buf, &b, 1);
  }
  // CR LF and count copies of the indentation character.
  [[gnu::always_inline]] bool LineBreak(uint8_t fill, int64_t count) {
#if defined(__SSE2__)
    if (count <= 14 && static_cast<int64_t>(buf.capacity) - buf.length >= 16) {
      __m128i line = _mm_insert_epi16(_mm_set1_epi8(static_cast<char>(fill)), '\r' | ('\n' << 8), 0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(buf.data + buf.length), line);
      buf.length += static_cast<int32_t>(count + 2);
      return true;
    }
#endif
    return LongLineBreak(fill, count);
  }
  [[gnu::noinline]] bool LongLineBreak(uint8_t fill, int64_t count) {
    if (count + 2 <= static_cast<int64_t>(buf.capacity) - buf.length) {
      uint8_t* at = buf.data + buf.length;
      at[0] = '\r';
      at[1] = '\n';
      std::memset(at + 2, fill, static_cast<size_t>(count));
      buf.length += static_cast<int32_t>(count + 2);
      return true;
    }
    static const uint8_t kBreak[2] = {'\r', '\n'};
    if (!text::GrowBufAppend(buf, kBreak, 2)) return false;
    uint8_t chunk[4096];
    std::memset(chunk, fill, sizeof(chunk));
    while (count > 0) {
      int64_t piece = count < static_cast<int64_t>(sizeof(chunk)) ? count : sizeof(chunk);
      if (!text::GrowBufAppend(buf, chunk, piece)) return false;
      count -= piece;
    }
    return true;
  }
};

// Blanks after the byte already seen to be one: 16 bytes are classified at once.
[[gnu::always_inline]] inline const uint8_t* SkipMoreBlanks(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    if (other) return p + __builtin_ctz(other);
    p += 16;
  }
#endif
  while (p < end && Is(*p, kBlank)) ++p;
  return p;
}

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
// variable: each place then has its own, far better predicted, branches.
template <int kMode>
bool Transform(JsonCursor& c, ContainerStack& stack, Output& out, int indent) {
  const uint8_t fill = indent == kJsonIndentTab ? '\t' : ' ';
  const int64_t unit = indent == kJsonIndentFour ? 4 : indent == kJsonIndentTab ? 1 : 2;
  int64_t level = 0;
  Tok last = Tok::None;

  // Printer steps; each answers false when the output cannot take the bytes.
  auto beforeValue = [&]() -> bool {
    if constexpr (kMode == kJsonFormat) {
      if (last == Tok::Open || last == Tok::Comma) return out.LineBreak(fill, level * unit);
      if (last == Tok::Colon) return out.PutByte(' ');
    }
    return true;
  };
  auto writeScalar = [&](const uint8_t* token, const uint8_t* tokenEnd) -> bool {
    if constexpr (kMode == kJsonValidate) return true;
    if (!beforeValue()) return false;
    last = Tok::Scalar;
    return out.Put(token, static_cast<size_t>(tokenEnd - token));
  };
  auto writeOpen = [&](uint8_t bracket) -> bool {
    if constexpr (kMode == kJsonValidate) return true;
    if (!beforeValue()) return false;
    ++level;
    last = Tok::Open;
    return out.PutByte(bracket);
  };
  auto writeClose = [&](uint8_t bracket) -> bool {
    if constexpr (kMode == kJsonValidate) return true;
    if constexpr (kMode == kJsonFormat) {
      if (level > 0) --level;
      if (last != Tok::Open && !out.LineBreak(fill, level * unit)) return false;
    }
    last = Tok::Close;
    return out.PutByte(bracket);
  };
  auto writePunct = [&](uint8_t b, Tok kind) -> bool {
    if constexpr (kMode == kJsonValidate) return true;
    last = kind;
    return out.PutByte(b);
  };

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
      Report(c, p, u"内存不足");
      return false;
    }
    ++p;
    if (!writeOpen(b)) goto overflow;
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
  if (!writeScalar(token, tokenEnd)) goto overflow;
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
      if (!writePunct(',', Tok::Comma)) goto overflow;
      goto key;
    }
    if (b == '}') goto close;
    Report(c, p, u"JSON 对象期望 , 或 }");
    return false;
  }
  if (b == ',') {
    ++p;
    if (!writePunct(',', Tok::Comma)) goto overflow;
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
  if (!writeScalar(token, tokenEnd)) goto overflow;
  stack.MarkTop();
  p = SkipBlanks(p, end);
  if (p == end) goto ended;
  if (*p != ':') {
    Report(c, p, u"JSON 对象键名后缺少冒号");
    return false;
  }
  ++p;
  if (!writePunct(':', Tok::Colon)) goto overflow;
  goto value;

close:  // b is the closer, matching the top container
  ++p;
  if (!writeClose(b)) goto overflow;
  --stack.depth;
  stack.MarkTop();
  goto after_value;

ended:
  Report(c, p, u"JSON 输入意外结束");
  return false;

overflow:
  Report(c, p, u"JSON 输出超出上限");
  return false;
}


// ---------------------------------------------------------------------------------------------
// Validate fast path (x86-64 with AVX2). It only ever answers "valid" for a document the scanner
// above accepts; at the first doubt (any fault, an unusual depth) it gives up, and the scanner
// then runs from the start and reports the fault at its byte-by-byte position. A rejected
// document therefore costs one extra pass, an accepted one none of the scanner's per-token work.
//
// Each 64-byte block is classified into bit masks (one bit per byte): the quotes that are not
// escaped, the string bodies (a running parity of those quotes), the punctuation, blanks and the
// starts of numbers and literals outside strings. Only those structural bytes are visited in
// order by a small grammar walk; string bodies are checked in the masks alone (control bytes,
// escapes, UTF-8).
// ---------------------------------------------------------------------------------------------
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUENLAR_JSON_FAST 1

constexpr int32_t kFastMaxDepth = 1024;  // deeper documents go to the scanner
constexpr int kChunkBlocks = 256;        // 16 KiB of input per batch of structural positions

// Quiet forms of the number and literal rules: true when the token is whole and is followed by a
// blank, ",", "}", "]" or the end.
inline bool QuietNumber(const uint8_t* p, const uint8_t* end) {
  if (*p == '-') {
    ++p;
    if (p == end) return false;
  }
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    ++p;
    while (p < end && Is(*p, kDigit)) ++p;
  } else {
    return false;
  }
  if (p < end && *p == '.') {
    ++p;
    if (p == end || !Is(*p, kDigit)) return false;
    while (p < end && Is(*p, kDigit)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !Is(*p, kDigit)) return false;
    while (p < end && Is(*p, kDigit)) ++p;
  }
  return p == end || Is(*p, kDelim);
}

inline bool QuietLiteral(const uint8_t* p, const uint8_t* end) {
  std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
  if (end - p < static_cast<ptrdiff_t>(word.size())) return false;
  uint32_t head, want;
  std::memcpy(&head, p, 4);
  std::memcpy(&want, word.data(), 4);
  if (head != want || (word.size() == 5 && p[4] != 'e')) return false;
  const uint8_t* after = p + word.size();
  return after == end || Is(*after, kDelim);
}

[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t Bits(__m256i x) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(x));
}

// Blanks, punctuation and the rest, 32 bytes at a time. Blanks and punctuation come from
// 16-entry tables indexed by the low four bits; "[" and "]" are folded onto "{" and "}" first.
// The punctuation mask also flags the control bytes 0C and 1A; inside strings the control check
// refuses them, outside the grammar walk looks at the byte itself and does.
[[gnu::target("avx2"), gnu::always_inline]] inline void Classify32(__m256i v, uint64_t m[5], int shift) {
  const __m256i blankTable = _mm256_setr_epi8(' ', 100, 100, 100, 17, 100, 113, 2, 100, '\t', '\n', 112, 100, '\r',
                                              100, 100, ' ', 100, 100, 100, 17, 100, 113, 2, 100, '\t', '\n', 112,
                                              100, '\r', 100, 100);
  const __m256i punctTable = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0);
  const __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  m[0] |= Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))) << shift;
  m[1] |= Bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))) << shift;
  m[2] |= Bits(_mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(blankTable, v))) << shift;
  m[3] |= Bits(_mm256_cmpeq_epi8(folded, _mm256_shuffle_epi8(punctTable, v))) << shift;
  m[4] |= Bits(_mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(0x1F)), _mm256_set1_epi8(0x1F))) << shift;
}

// Per 32 bytes, answers from 16-entry tables indexed by the low and the high four bits:
// the bytes that may follow a backslash (" \ / b f n r t u), the hex digits, and the UTF-8
// classes of the string scan (continuation 80-BF; leads C0-FF, E0-FF, F0-FF owning at least 1,
// 2, 3 following bytes; C0, C1 and F5-FF are refused apart).
struct NibbleMasks {
  uint64_t letters, hex, cont, owners1, owners2, owners3, bad;
};

[[gnu::target("avx2"), gnu::always_inline]] inline void Nibbles32(__m256i v, NibbleMasks& n, int shift) {
  // Escape letter classes: 1 = 2x (" /), 2 = 5x (\), 4 = 6x (b f n), 8 = 7x (r t u);
  // hex classes: 16 = 3x (0-9), 32 = 4x and 6x (A-F, a-f).
  const __m256i lowTable = _mm256_setr_epi8(16, 16 | 32, 1 | 4 | 8 | 16 | 32, 16 | 32, 8 | 16 | 32, 8 | 16 | 32, 4 | 16 | 32,
                                            16, 16, 16, 0, 0, 2, 0, 4, 1, 16, 16 | 32, 1 | 4 | 8 | 16 | 32, 16 | 32,
                                            8 | 16 | 32, 8 | 16 | 32, 4 | 16 | 32, 16, 16, 16, 0, 0, 2, 0, 4, 1);
  const __m256i highTable = _mm256_setr_epi8(0, 0, 1, 16, 32, 2, 4 | 32, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 16, 32, 2,
                                             4 | 32, 8, 0, 0, 0, 0, 0, 0, 0, 0);
  // UTF-8 by the high four bits: bit 7 continuation, bits 6, 5, 4 owning 1, 2, 3 more bytes.
  const __m256i utf8Table = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, -128, -128, -128, -128, 0x40, 0x40, 0x60, 0x70,
                                             0, 0, 0, 0, 0, 0, 0, 0, -128, -128, -128, -128, 0x40, 0x40, 0x60, 0x70);
  const __m256i low = _mm256_and_si256(v, _mm256_set1_epi8(0x0F));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  const __m256i both = _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
  n.letters |= (~Bits(_mm256_cmpeq_epi8(_mm256_and_si256(both, _mm256_set1_epi8(15)), _mm256_setzero_si256())) &
                0xFFFFFFFFull)
               << shift;
  n.hex |= (~Bits(_mm256_cmpeq_epi8(_mm256_and_si256(both, _mm256_set1_epi8(48)), _mm256_setzero_si256())) &
            0xFFFFFFFFull)
           << shift;
  const __m256i utf8 = _mm256_shuffle_epi8(utf8Table, high);
  n.cont |= Bits(utf8) << shift;
  n.owners1 |= Bits(_mm256_slli_epi16(utf8, 1)) << shift;
  n.owners2 |= Bits(_mm256_slli_epi16(utf8, 2)) << shift;
  n.owners3 |= Bits(_mm256_slli_epi16(utf8, 3)) << shift;
  const __m256i c0c1 = _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                         _mm256_set1_epi8(static_cast<char>(0xC0)));
  const __m256i f5up = _mm256_cmpeq_epi8(_mm256_max_epu8(v, _mm256_set1_epi8(static_cast<char>(0xF5))), v);
  n.bad |= Bits(_mm256_or_si256(c0c1, f5up)) << shift;
}

[[gnu::always_inline]] inline uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

struct FastState {
  uint64_t escapedCarry = 0;  // the first byte of the next block follows an odd backslash run
  uint64_t inString = 0;      // all ones while a string runs into the next block
  uint64_t otherCarry = 0;    // the last byte was part of a number or literal
  uint64_t utf8Carry = 0;     // continuation bytes owed to the next block
  uint64_t hexCarry = 0;      // hex digits of a \\u escape owed to the next block
  uint64_t fault = 0;         // any bit: a fault was seen
};

// Classifies one block (64 readable bytes at `at`, which may be a padded copy of the input's
// tail; `base` is the block's offset) and appends the offsets of its structural bytes: opening
// quotes, punctuation outside strings and the first byte of each number or literal. Faults inside
// strings and in the UTF-8 are gathered in s.fault, looked at once per chunk: branches that
// depend on the text would be mispredicted all the time.
[[gnu::target("avx2"), gnu::always_inline]] inline void Stage1Block(const uint8_t* at, int32_t base, FastState& s,
                                                                   int32_t*& outPos) {
  uint64_t m[5] = {};
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  Classify32(v0, m, 0);
  Classify32(v1, m, 32);
  const uint64_t quote = m[0], backslash0 = m[1], blank = m[2], punct = m[3], control = m[4];

  NibbleMasks n = {};
  Nibbles32(v0, n, 0);
  Nibbles32(v1, n, 32);
  // UTF-8: exactly the bytes owned by a lead are continuation bytes.
  const uint64_t owned = (n.owners1 << 1) | (n.owners2 << 2) | (n.owners3 << 3) | s.utf8Carry;
  s.utf8Carry = (n.owners1 >> 63) | (n.owners2 >> 62) | (n.owners3 >> 61);
  uint64_t fault = (owned ^ n.cont) | n.bad;

  // Bytes that follow an odd run of backslashes.
  const uint64_t backslash = backslash0 & ~s.escapedCarry;
  const uint64_t follows = (backslash << 1) | s.escapedCarry;
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t oddStarts = backslash & ~kEven & ~follows;
  uint64_t evenSeq;
  s.escapedCarry = __builtin_add_overflow(oddStarts, backslash, &evenSeq) ? 1 : 0;
  const uint64_t escaped = (kEven ^ (evenSeq << 1)) & follows;

  const uint64_t realQuote = quote & ~escaped;
  const uint64_t body = PrefixXor(realQuote) ^ s.inString;  // opening quote and body, not the closer
  s.inString = static_cast<uint64_t>(static_cast<int64_t>(body) >> 63);

  // Escapes: an allowed letter, and after u four hex digits (which may run into the next block).
  const uint64_t escapes = escaped & body;
  const uint64_t unicode = escapes & (Bits(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('u'))) |
                                      (Bits(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('u'))) << 32));
  const uint64_t hexWanted = (unicode << 1) | (unicode << 2) | (unicode << 3) | (unicode << 4) | s.hexCarry;
  s.hexCarry = (unicode >> 63) | (unicode >> 62) | (unicode >> 61) | (unicode >> 60);
  fault |= (escapes & ~n.letters) | (hexWanted & ~n.hex) | (control & body);

  const uint64_t other = ~(blank | punct | realQuote | body);
  const uint64_t starts = other & ~((other << 1) | s.otherCarry);
  s.otherCarry = other >> 63;
  uint64_t structural = (punct & ~body) | (realQuote & body) | starts;

  // Eight positions are written at a time whatever the count, which keeps the loop's branch
  // predictable; the array has room for the overshoot.
  const int count = __builtin_popcountll(structural);
  int32_t* const out = outPos;
  for (int i = 0; i < 8; ++i) {
    out[i] = base + __builtin_ctzll(structural | (1ull << 63));
    structural &= structural - 1;
  }
  if (count > 8) {
    for (int i = 8; i < 16; ++i) {
      out[i] = base + __builtin_ctzll(structural | (1ull << 63));
      structural &= structural - 1;
    }
    for (int i = 16; i < count; ++i) {
      out[i] = base + __builtin_ctzll(structural);
      structural &= structural - 1;
    }
  }
  outPos = out + count;
  s.fault |= fault;
}

// The input seen in chunks: the structural positions of one chunk at a time.
struct FastInput {
  const uint8_t* text = nullptr;
  int32_t length = 0;
  int32_t next = 0;  // start of the input not yet classified
  int32_t* positions = nullptr;
  const int32_t* q = nullptr;
  const int32_t* qEnd = nullptr;
  bool fault = false;
  FastState s;
};

// Classifies the next chunk that holds structural bytes; false at the end of the input or on a
// fault.
[[gnu::target("avx2"), gnu::noinline]] bool Refill(FastInput& in) {
  while (in.next < in.length) {
    int32_t* outPos = in.positions;
    const int32_t chunkEnd = in.length - in.next > kChunkBlocks * 64 ? in.next + kChunkBlocks * 64 : in.length;
    int32_t base = in.next;
    for (; chunkEnd - base >= 64; base += 64) Stage1Block(in.text + base, base, in.s, outPos);
    if (base < chunkEnd) {
      alignas(32) uint8_t tail[64];
      std::memset(tail, ' ', sizeof(tail));
      std::memcpy(tail, in.text + base, static_cast<size_t>(chunkEnd - base));
      Stage1Block(tail, base, in.s, outPos);
    }
    if (in.s.fault) {
      in.fault = true;
      return false;
    }
    in.next = chunkEnd;
    in.q = in.positions;
    in.qEnd = outPos;
    if (in.q != in.qEnd) return true;
  }
  return false;
}

// The number rule over a 16-byte window without branches on the number's form (which varies
// from one number to the next and would be mispredicted): digit runs come from a mask. Needs 32
// readable bytes at p; a number that does not end inside the window goes to QuietNumber.
inline bool WindowNumber(const uint8_t* p, const uint8_t* end) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i off = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const uint32_t digits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(off, _mm_set1_epi8(9)), off)));
  const uint32_t notDigit = ~digits;  // bits 16 and up set: every run stops by 16
  const uint32_t i0 = p[0] == '-';
  const uint32_t run1 = static_cast<uint32_t>(__builtin_ctz(notDigit >> i0));
  bool ok = run1 >= 1 && !(p[i0] == '0' && run1 > 1);
  const uint32_t i1 = i0 + run1;
  const uint32_t dot = p[i1] == '.';
  const uint32_t run2 = static_cast<uint32_t>(__builtin_ctz(notDigit >> (i1 + 1)));
  ok &= !dot || run2 >= 1;
  const uint32_t i2 = i1 + dot * (1 + run2);
  const uint32_t exp = (p[i2] | 0x20) == 'e';
  const uint32_t sign = exp & (p[i2 + 1] == '+' || p[i2 + 1] == '-');
  const uint32_t run3 = static_cast<uint32_t>(__builtin_ctz(notDigit >> (i2 + 1 + sign)));
  ok &= !exp || run3 >= 1;
  const uint32_t i3 = i2 + exp * (1 + sign + run3);
  if (i3 >= 16) [[unlikely]] return QuietNumber(p, end);
  return ok & Is(p[i3], kDelim);
}

// The literal rule with one 8-byte comparison; needs 8 readable bytes at p.
inline bool WindowLiteral(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  const uint8_t b = p[0];
  const uint64_t want = b == 't' ? 0x65757274ull : b == 'f' ? 0x65736c6166ull : 0x6c6c756eull;  // true false null
  const int length = b == 'f' ? 5 : 4;
  const uint64_t mask = (1ull << (length * 8)) - 1;
  return ((word ^ want) & mask) == 0 && Is(p[length], kDelim);
}

// Answers true only for a document the scanner accepts; false means "let the scanner decide".
// The grammar walk keeps its states as code locations, like the scanner.
bool FastValidate(const uint8_t* text, int32_t length) {
  const uint8_t* const end = text + length;
  static thread_local int32_t positions[kChunkBlocks * 64 + 16];
  FastInput in;
  in.text = text;
  in.length = length;
  in.positions = positions;
  in.q = in.qEnd = positions;
  const int32_t*& q = in.q;
  uint8_t isObject[kFastMaxDepth];
  int32_t depth = 0;
  const uint8_t* p = nullptr;
  uint8_t b = 0;
#define QUENLAR_NEXT()                                  \
  do {                                                  \
    if (q == in.qEnd && !Refill(in)) return false;      \
    p = text + *q++;                                    \
    b = *p;                                             \
  } while (0)

value:
  QUENLAR_NEXT();
value_at:
  if (b == '"') goto after_value;
  if (b == '{' || b == '[') {
    if (depth >= kFastMaxDepth) return false;
    isObject[depth++] = b == '{';
    if (b == '{') {
      QUENLAR_NEXT();
      if (b == '"') goto colon;
      if (b != '}') return false;
      --depth;
      goto after_value;
    }
    QUENLAR_NEXT();
    if (b != ']') goto value_at;
    --depth;
    goto after_value;
  }
  if (b == '-' || Is(b, kDigit)) {
    if (!(end - p >= 32 ? WindowNumber(p, end) : QuietNumber(p, end))) return false;
    goto after_value;
  }
  if (b == 't' || b == 'f' || b == 'n') {
    if (!(end - p >= 8 ? WindowLiteral(p) : QuietLiteral(p, end))) return false;
    goto after_value;
  }
  return false;

after_value:
  if (depth == 0) goto done;
  QUENLAR_NEXT();
  if (b == ',') {
    if (!isObject[depth - 1]) goto value;
    QUENLAR_NEXT();
    if (b != '"') return false;
    goto colon;
  }
  if (b != (isObject[depth - 1] ? '}' : ']')) return false;
  --depth;
  goto after_value;

colon:
  QUENLAR_NEXT();
  if (b != ':') return false;
  goto value;

done:
  // Nothing may follow the value; the input must not end inside a string or a character.
  if (q != in.qEnd || Refill(in)) return false;
  return !in.fault && in.s.inString == 0 && in.s.utf8Carry == 0 && in.s.hexCarry == 0;
#undef QUENLAR_NEXT
}

bool HasAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif  // x86-64 fast path

}  // namespace

bool JsonTransform(std::span<const uint8_t> input, int mode, int indent, text::HeapBuf* out,
                   int32_t* errorLine, int32_t* errorColumn, text::ErrBuf err) {
  if (out) out->Reset();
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
    err.Set(u"内存不足");
    return fail();
  }
  c.text = input.data();
  c.length = static_cast<int32_t>(input.size());
#if defined(QUENLAR_JSON_FAST)
  if (mode == kJsonValidate && HasAvx2() && FastValidate(c.text, c.length)) return true;
#endif

  Output output;
  int64_t first = static_cast<int64_t>(c.length) + 16;
  if (first > INT32_MAX) first = INT32_MAX;
  output.buf.limit = kJsonOutputLimit;
  output.inputEnd = c.text + c.length;
  // Validate never writes: its block would only cost the allocation.
  output.buf.data = mode == kJsonValidate
                        ? nullptr
                        : static_cast<uint8_t*>(text::Allocate(static_cast<uint64_t>(first)));
  if (output.buf.data) {
    output.buf.capacity = static_cast<int32_t>(first);  // Allocate asks large blocks for huge pages
  } else {
    output.buf.failed = true;  // the first write reports it
  }

  ContainerStack stack;
  if (!stack.Init()) {
    err.Set(u"内存不足");
    return fail();
  }

  bool ok = mode == kJsonValidate ? Transform<kJsonValidate>(c, stack, output, indent)
            : mode == kJsonMinify ? Transform<kJsonMinify>(c, stack, output, indent)
                                  : Transform<kJsonFormat>(c, stack, output, indent);
  if (!ok) return fail();
  if (mode == kJsonValidate || !out) return true;

  text::GrowBuf& buf = output.buf;
  if (buf.length == buf.capacity && buf.capacity < INT32_MAX) {
    // Room for the terminator; the block stays usable without it if the heap says no.
    if (void* bigger = std::realloc(buf.data, static_cast<size_t>(buf.capacity) + 1)) {
      buf.data = static_cast<uint8_t*>(bigger);
      ++buf.capacity;
    }
  }
  if (buf.length < buf.capacity) buf.data[buf.length] = 0;
  *out = text::HeapBuf(buf.data, buf.length);
  buf.data = nullptr;
  return true;
}

}  // namespace tools
