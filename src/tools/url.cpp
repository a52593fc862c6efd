#include "tools/url.h"

#include <bit>
#include <climits>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"
#include "text/convert.h"
#include "text/grow_buf.h"
#include "text/utf8.h"

namespace tools {

namespace {

// What the encoder does with each byte.
enum Action : uint8_t { kCopy, kEscape, kPlus };

constexpr bool IsUnreserved(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

constexpr bool IsKeptReserved(int c) {
  return c == ':' || c == '/' || c == '?' || c == '&' || c == '=' || c == '#';
}

struct ActionTable {
  uint8_t a[256];
  constexpr ActionTable(bool keepReserved, bool form) : a() {
    for (int c = 0; c < 256; ++c) {
      if (c >= 0x80) a[c] = kEscape;
      else if (IsUnreserved(c)) a[c] = kCopy;
      else if (keepReserved && IsKeptReserved(c)) a[c] = kCopy;
      else if (form && c == ' ') a[c] = kPlus;
      else a[c] = kEscape;
    }
  }
};

constexpr ActionTable kActions[4] = {ActionTable(false, false), ActionTable(false, true),
                                     ActionTable(true, false), ActionTable(true, true)};


struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = -1;
    for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c) {
      v['a' + c] = static_cast<int8_t>(10 + c);
      v['A' + c] = static_cast<int8_t>(10 + c);
    }
  }
};
constexpr HexTable kHex;


// The encoder's output for one byte: up to three bytes and their count in the fourth, written
// with one 4-byte store (the spare byte is overwritten by what follows).
struct PieceTable {
  uint8_t p[256][4];
  constexpr PieceTable(const ActionTable& actions) : p() {
    for (int c = 0; c < 256; ++c) {
      switch (actions.a[c]) {
        case kCopy: p[c][0] = static_cast<uint8_t>(c), p[c][3] = 1; break;
        case kPlus: p[c][0] = '+', p[c][3] = 1; break;
        default:
          p[c][0] = '%';
          p[c][1] = static_cast<uint8_t>(text::kHexUpper[c >> 4]);
          p[c][2] = static_cast<uint8_t>(text::kHexUpper[c & 15]);
          p[c][3] = 3;
      }
    }
  }
};

constexpr PieceTable kPieces[4] = {PieceTable(kActions[0]), PieceTable(kActions[1]),
                                   PieceTable(kActions[2]), PieceTable(kActions[3])};

inline uint8_t* Put(uint8_t* o, const uint8_t (&piece)[4]) {
  std::memcpy(o, piece, 4);
  return o + piece[3];
}

// Encodes count bytes at o, which has room for three output bytes per input byte and one more.
uint8_t* EncodeRun(const uint8_t* in, size_t count, const PieceTable& pieces, uint8_t* o) {
  for (size_t i = 0; i < count; ++i) o = Put(o, pieces.p[in[i]]);
  return o;
}

#if defined(__SSE2__)
// Bytes the encoder copies as they are, sixteen at a time: a mask of the lanes of v (ASCII bytes)
// that are unreserved, or kept reserved characters when keepReserved is set.
inline int CopyLanes(__m128i v, bool keepReserved) {
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  __m128i copy = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                               _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
  copy = _mm_or_si128(copy, _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                          _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1))));
  for (char c : {'-', '.', '_', '~'}) copy = _mm_or_si128(copy, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  if (keepReserved) {
    for (char c : {':', '/', '?', '&', '=', '#'}) {
      copy = _mm_or_si128(copy, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
  }
  return _mm_movemask_epi8(copy);
}
#endif

// Room the UTF-16 encoder needs per unit (a BMP character above U+07FF is nine bytes) and past
// the end (it stores sixteen bytes at a time).
constexpr int64_t kEncodedPerUnit = 9;
constexpr int64_t kEncodeSlack = 16;

// UTF-16 straight to escaped UTF-8, with the conversion's rules (an unpaired surrogate is
// U+FFFD). o has room for kEncodedPerUnit bytes per unit and kEncodeSlack more.
uint8_t* EncodeUtf16(std::u16string_view units, const PieceTable& pieces, bool keepReserved,
                     uint8_t* o) {
  static_assert(std::endian::native == std::endian::little, "escapes are assembled in a register");
  const char* hex = text::kHexUpper;
  auto h = [hex](char32_t v) { return static_cast<uint64_t>(static_cast<uint8_t>(hex[v])); };
  const size_t n = units.size();
  const char16_t* u = units.data();
  size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    // A run of characters copied as they are: sixteen stored, as many kept as lead the block.
    while (n - i >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 8));
      const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
      const __m128i ascii =
          _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(a, high), _mm_setzero_si128()),
                          _mm_cmpeq_epi16(_mm_and_si128(b, high), _mm_setzero_si128()));
      const __m128i bytes = _mm_packus_epi16(a, b);
      const unsigned copy = static_cast<unsigned>(CopyLanes(bytes, keepReserved) &
                                                  _mm_movemask_epi8(ascii));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      const unsigned run = static_cast<unsigned>(__builtin_ctz(~copy | 0x10000u));
      o += run;
      i += run;
      if (run < 16) break;
    }
#endif
    // Then one by one up to the next character copied as it is (at once, without SIMD).
    while (i < n) {
      const char32_t c = u[i];
      if (c < 0x80) {
        const uint8_t(&piece)[4] = pieces.p[c];
#if defined(__SSE2__)
        if (piece[0] == c && piece[3] == 1 && n - i >= 16) break;
#endif
        o = Put(o, piece);
        ++i;
        continue;
      }
      // Every byte of a multi-byte sequence is escaped whatever the options, so the escapes are
      // written from the code point directly, put together in a register (bytes assembled on the
      // stack and copied out would wait for each store to reach memory).
      if (c < 0x800) {
        const uint64_t six = '%' | h(0xC | (c >> 10)) << 8 | h((c >> 6) & 15) << 16 |
                             uint64_t{'%'} << 24 | h(8 | ((c >> 4) & 3)) << 32 | h(c & 15) << 40;
        std::memcpy(o, &six, 8);
        o += 6;
        ++i;
        continue;
      }
      if (c < 0xD800 || c > 0xDFFF) {
        const uint64_t eight = '%' | uint64_t{'E'} << 8 | h(c >> 12) << 16 | uint64_t{'%'} << 24 |
                               h(8 | ((c >> 10) & 3)) << 32 | h((c >> 6) & 15) << 40 |
                               uint64_t{'%'} << 48 | h(8 | ((c >> 4) & 3)) << 56;
        std::memcpy(o, &eight, 8);
        o[8] = static_cast<uint8_t>(hex[c & 15]);
        o += 9;
        ++i;
        continue;
      }
      uint8_t b[4];
      const size_t length = text::EncodeCodePoint(text::NextCodePoint(units, i), b);
      for (size_t k = 0; k < length; ++k) o = Put(o, pieces.p[b[k]]);
    }
  }
  return o;
}

void ComposePosition(text::ErrBuf err, std::u16string_view head, size_t position) {
  char16_t number[32];
  text::FormatInt64(static_cast<int64_t>(position), number, 32);
  err.Compose({head, number, u"）"});
}

}  // namespace

bool UrlEncode(const char16_t* units, int32_t length, int encoding, bool keepReserved, bool form,
               text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  const int flags = (keepReserved ? 2 : 0) + (form ? 1 : 0);
  const PieceTable& pieces = kPieces[flags];
  const uint32_t codePage = text::CodePageOf(encoding);
  std::u16string_view view;
  if (units) view = length >= 0 ? std::u16string_view(units, static_cast<size_t>(length))
                                : std::u16string_view(units);
  // UTF-8 is produced on the fly when the worst case fits one block. The block is sized from
  // the unit count alone: pages past the end of the output are never touched, so they cost
  // nothing, and a long text is not read a second time to count its bytes.
  if (codePage == text::kCodePageUtf8) {
    int64_t room = kEncodedPerUnit * static_cast<int64_t>(view.size()) + kEncodeSlack;
    if (room >= 0x7FFFFFF8) {
      const int64_t count = static_cast<int64_t>(text::Utf8LengthOf(view));
      room = count <= INT32_MAX ? 3 * count + kEncodeSlack : INT64_MAX;
    }
    if (room < 0x7FFFFFF8) {
      text::GrowBlock output;
      if (!output.Start(room)) {
        err.Set(u"URL 编码失败（内存不足或输出过大）");
        return false;
      }
      uint8_t* end = EncodeUtf16(view, pieces, keepReserved, output.End());
      output.Advance(end - output.End());
      out = output.Finish();
      return true;
    }
  }
  text::HeapBuf bytes;
  if (!text::WideToCodePage(codePage, units, length, bytes, err)) return false;
  const int64_t count = bytes.Length();
  const int64_t worst = 3 * count;
  text::GrowBlock output;  // sized for the worst case up front, doubled if a text outgrows it
  if (!output.Start(worst >= 0x7FFFFFF8 ? 8 : worst + 8)) {
    err.Set(u"URL 编码失败（内存不足或输出过大）");
    return false;
  }
  const uint8_t* in = bytes.Bytes();
  // Pieces of the input whose worst case fits the block are encoded without further checks.
  constexpr int64_t kPiece = 1 << 16;
  for (int64_t done = 0; done < count;) {
    int64_t piece = count - done < kPiece ? count - done : kPiece;
    if (output.Reserve(3 * piece + 2)) {  // and the terminator
      uint8_t* end = EncodeRun(in + done, static_cast<size_t>(piece), pieces, output.End());
      output.Advance(end - output.End());
      done += piece;
      continue;
    }
    // Near the ceiling only the next byte's own piece has to fit.
    for (int64_t stop = done + piece; done < stop; ++done) {
      const uint8_t(&one)[4] = pieces.p[in[done]];
      if (!output.Reserve(one[3] + 1)) {
        err.Set(u"URL 编码失败（内存不足或输出过大）");
        return false;
      }
      std::memcpy(output.End(), one, one[3]);
      output.Advance(one[3]);
    }
  }
  if (!output.Reserve(1)) {
    err.Set(u"URL 编码失败（内存不足或输出过大）");
    return false;
  }
  out = output.Finish();
  return true;
}

namespace {

// Percent-decodes from in[k] on into o, until the input ends or o has no room for sixteen more
// bytes before stop. Answers false, with the message set, at a bad escape.
bool DecodePiece(const uint8_t* in, size_t n, size_t& k, bool form, uint8_t*& o,
                 const uint8_t* stop, text::ErrBuf err) {
  const uint8_t plus = form ? ' ' : '+';
  while (k < n && stop - o >= 16) {
#if defined(__SSE2__)
    // Ordinary bytes sixteen at a time: stored whole, as many kept as lead the block. Escapes in
    // a row (encoded CJK text) skip it.
    if (n - k >= 16 && in[k] != '%') {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
      __m128i special = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
      if (form) special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
      const unsigned run =
          static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(special)) | 0x10000u));
      o += run;
      k += run;
      if (run == 16 || k >= n) continue;
    }
#endif
    const uint8_t c = in[k];
    if (c == '%') {
      if (k + 2 >= n) {
        ComposePosition(err, u"URL 解码失败：百分号转义不完整（位置 ", k + 1);
        return false;
      }
      const int hi = kHex.v[in[k + 1]], lo = kHex.v[in[k + 2]];
      if ((hi | lo) < 0) {
        ComposePosition(err, u"URL 解码失败：百分号后不是合法的两位十六进制（位置 ", k + 1);
        return false;
      }
      *o++ = static_cast<uint8_t>(hi << 4 | lo);
      k += 3;
    } else {
      *o++ = c == '+' ? plus : c;
      ++k;
    }
  }
  return true;
}

// Bytes at the end of [bytes, bytes + length) that begin a UTF-8 sequence the rest of the input
// may complete; they are decoded with the next piece.
size_t OpenTail(const uint8_t* bytes, size_t length) {
  for (size_t back = 1; back <= 3 && back <= length; ++back) {
    const uint8_t b = bytes[length - back];
    if ((b & 0xC0) == 0x80) continue;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool UrlDecode(const uint8_t* bytes, int32_t count, bool form, text::HeapBuf& out,
               text::ErrBuf err) {
  out.Reset();
  err.Clear();
  if (!bytes) {
    err.Set(u"URL 编码输入为空");
    return false;
  }
  size_t n = count >= 0 ? static_cast<size_t>(count)
                        : std::strlen(reinterpret_cast<const char*>(bytes));
  text::HeapBuf buf = text::HeapBuf::NewBytes(static_cast<int64_t>(n));
  if (buf.IsNull()) {
    err.Set(text::kOutOfMemory);
    return false;
  }
  uint8_t* o = buf.Bytes();
  const uint8_t plus = form ? ' ' : '+';
  for (size_t k = 0; k < n; ++k) {
    uint8_t c = bytes[k];
    if (c == '%') {
      if (k + 2 >= n) {
        ComposePosition(err, u"URL 解码失败：百分号转义不完整（位置 ", k + 1);
        return false;
      }
      int hi = kHex.v[bytes[k + 1]], lo = kHex.v[bytes[k + 2]];
      if ((hi | lo) < 0) {
        ComposePosition(err, u"URL 解码失败：百分号后不是合法的两位十六进制（位置 ", k + 1);
        return false;
      }
      *o++ = static_cast<uint8_t>(hi << 4 | lo);
      k += 2;
    } else {
      *o++ = c == '+' ? plus : c;
    }
  }
  buf.SetByteLength(static_cast<int32_t>(o - buf.Bytes()));
  out = std::move(buf);
  return true;
}

bool UrlDecodeText(const uint8_t* bytes, int32_t count, int encoding, bool form,
                   text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  // UTF-8 is decoded piece by piece through a small buffer that stays in the cache, straight
  // into the result: each input byte yields at most one unit. The first bad escape is reported
  // before malformed UTF-8, wherever each is, as when the bytes were decoded whole first.
  if (bytes && text::CodePageOf(encoding) == text::kCodePageUtf8) {
    const size_t n = count >= 0 ? static_cast<size_t>(count)
                                : std::strlen(reinterpret_cast<const char*>(bytes));
    text::HeapBuf wide = text::HeapBuf::NewWide(static_cast<int64_t>(n));
    if (!wide.IsNull()) {
      constexpr size_t kPiece = 16 << 10;
      uint8_t piece[kPiece + 16];
      char16_t* d = wide.Wide();
      size_t k = 0, carried = 0;
      bool malformed = false;
      while (k < n || carried > 0) {
        uint8_t* o = piece + carried;
        if (!DecodePiece(bytes, n, k, form, o, piece + kPiece + 16, err)) return false;
        const size_t length = static_cast<size_t>(o - piece);
        if (malformed) {
          carried = 0;
          continue;
        }
        const size_t keep = k < n ? OpenTail(piece, length) : 0;
        const int64_t written = text::Utf8ToUtf16StrictInto(
            text::AsChars(piece, length - keep), d);
        if (written < 0) {
          malformed = true;
          carried = 0;
          continue;
        }
        d += written;
        std::memmove(piece, piece + length - keep, keep);
        carried = keep;
      }
      if (malformed) {
        err.Set(u"输入不是合法的 UTF-8 文本");
        return false;
      }
      wide.SetWideLength(static_cast<int32_t>(d - wide.Wide()));
      out = std::move(wide);
      return true;
    }
  }
  text::HeapBuf decoded;
  if (!UrlDecode(bytes, count, form, decoded, err)) return false;
  return text::CodePageToWide(text::CodePageOf(encoding), decoded.Bytes(), decoded.Length(), out,
                              err);
}

}  // namespace tools
