#include "tools/json.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/convert.h"
#include "text/grow_buf.h"
#include "tools/json_memory.h"

namespace tools {
namespace {

enum class ScanState : uint8_t { ExpectValue, ExpectKey, ExpectColon, ExpectCommaOrClose, ScanDone };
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
void Report(JsonCursor& c, const uint8_t* at, std::u16string_view message) {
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

  ~Output() { text::Release(buf.data); }
  bool Put(const uint8_t* bytes, size_t count) {
    if (static_cast<int64_t>(count) <= static_cast<int64_t>(buf.capacity) - buf.length) {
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
  bool LineBreak(uint8_t fill, int64_t count) {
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

inline const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
  while (p < end && Is(*p, kBlank)) {
    ++p;
#if defined(__SSE2__)
    // Indentation of pretty-printed input comes in long runs of spaces.
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
      if (mask != 0xFFFF) {
        p += __builtin_ctz(~mask);
        break;
      }
      p += 16;
    }
#endif
  }
  return p;
}

// p stands on the opening quote. Answers the byte after the closing quote, or null after a report.
const uint8_t* ScanString(JsonCursor& c, const uint8_t* p, const uint8_t* end) {
  ++p;
  for (;;) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Signed comparison: bytes from 0x80 up count as below 0x20 too, which is what we want.
      __m128i special = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
          _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask) {
        p += __builtin_ctz(mask);
        goto attention;
      }
      p += 16;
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
    // Non-ASCII: stay here while the characters keep coming.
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
const uint8_t* ScanNumber(JsonCursor& c, const uint8_t* p, const uint8_t* end) {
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
const uint8_t* ScanLiteral(JsonCursor& c, const uint8_t* p, const uint8_t* end) {
  std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
  if (end - p < static_cast<ptrdiff_t>(word.size())) {
    Report(c, p, u"JSON 输入意外结束（字面量不完整）");
    return nullptr;
  }
  if (std::memcmp(p, word.data(), word.size()) != 0) {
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
// indentation.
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
  ScanState state = ScanState::ExpectValue;
  for (;;) {
    p = SkipBlanks(p, end);
    if (state == ScanState::ScanDone) {
      if (p != end) {
        Report(c, p, u"JSON 顶层值之后存在多余内容");
        return false;
      }
      return true;
    }
    if (p == end) {
      Report(c, p,
             state == ScanState::ExpectCommaOrClose ? u"JSON 输入意外结束（容器未闭合）"
                                                   : u"JSON 输入意外结束");
      return false;
    }
    const uint8_t b = *p;
    bool closing = false;
    switch (state) {
      case ScanState::ExpectValue: {
        if (b == '{' || b == '[') {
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
          if (!writeOpen(b)) {
            Report(c, p, u"JSON 输出超出上限");
            return false;
          }
          state = b == '{' ? ScanState::ExpectKey : ScanState::ExpectValue;
          continue;
        }
        if (b == ']') {
          if (stack.depth > 0 && !stack.TopIsObject() && !stack.TopHasMembers()) {
            closing = true;
            break;
          }
          Report(c, p, u"JSON 期望一个值，但遇到 ]");
          return false;
        }
        if (b == '}') {
          Report(c, p, u"JSON 期望一个值，但遇到 }");
          return false;
        }
        const uint8_t* tokenEnd;
        if (b == '"') {
          tokenEnd = ScanString(c, p, end);
        } else if (b == '-' || Is(b, kDigit)) {
          tokenEnd = ScanNumber(c, p, end);
        } else if (b == 't' || b == 'f' || b == 'n') {
          tokenEnd = ScanLiteral(c, p, end);
        } else {
          Report(c, p, u"JSON 期望一个值（字符串、数字、对象、数组、true/false/null）");
          return false;
        }
        if (!tokenEnd) return false;
        const uint8_t* token = p;
        p = tokenEnd;
        if (!writeScalar(token, tokenEnd)) {
          Report(c, p, u"JSON 输出超出上限");
          return false;
        }
        stack.MarkTop();
        state = stack.depth > 0 ? ScanState::ExpectCommaOrClose : ScanState::ScanDone;
        continue;
      }
      case ScanState::ExpectKey: {
        if (b == '}') {
          if (!stack.TopHasMembers()) {
            closing = true;
            break;
          }
          Report(c, p, u"JSON 对象出现多余的逗号或缺少键名");
          return false;
        }
        if (b != '"') {
          Report(c, p, u"JSON 对象期望键名字符串或 }");
          return false;
        }
        const uint8_t* tokenEnd = ScanString(c, p, end);
        if (!tokenEnd) return false;
        const uint8_t* token = p;
        p = tokenEnd;
        if (!writeScalar(token, tokenEnd)) {
          Report(c, p, u"JSON 输出超出上限");
          return false;
        }
        stack.MarkTop();
        state = ScanState::ExpectColon;
        continue;
      }
      case ScanState::ExpectColon: {
        if (b != ':') {
          Report(c, p, u"JSON 对象键名后缺少冒号");
          return false;
        }
        ++p;
        if (!writePunct(':', Tok::Colon)) {
          Report(c, p, u"JSON 输出超出上限");
          return false;
        }
        state = ScanState::ExpectValue;
        continue;
      }
      case ScanState::ExpectCommaOrClose: {
        const bool isObject = stack.TopIsObject();
        if (b == ',') {
          ++p;
          if (!writePunct(',', Tok::Comma)) {
            Report(c, p, u"JSON 输出超出上限");
            return false;
          }
          state = isObject ? ScanState::ExpectKey : ScanState::ExpectValue;
          continue;
        }
        if (b == (isObject ? '}' : ']')) {
          closing = true;
          break;
        }
        Report(c, p, isObject ? u"JSON 对象期望 , 或 }" : u"JSON 数组期望 , 或 ]");
        return false;
      }
      case ScanState::ScanDone:
        break;
    }
    if (closing) {
      ++p;
      if (!writeClose(b)) {
        Report(c, p, u"JSON 输出超出上限");
        return false;
      }
      --stack.depth;
      stack.MarkTop();
      state = stack.depth > 0 ? ScanState::ExpectCommaOrClose : ScanState::ScanDone;
    }
  }
}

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

  Output output;
  int64_t first = static_cast<int64_t>(c.length) + 16;
  if (first > INT32_MAX) first = INT32_MAX;
  output.buf.limit = kJsonOutputLimit;
  output.buf.data = static_cast<uint8_t*>(text::Allocate(static_cast<uint64_t>(first)));
  if (output.buf.data) {
    output.buf.capacity = static_cast<int32_t>(first);
    if (mode != kJsonValidate) AdviseHugePages(output.buf.data, static_cast<size_t>(first));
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
