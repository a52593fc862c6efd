#include "tools/url_kernels.h"

#include <bit>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUENLAR_URL_X86 1
#endif

#include "text/ascii.h"
#include "text/convert.h"
#include "text/gbk.h"
#include "text/utf8.h"

namespace tools::url {

namespace {

constexpr bool IsUnreserved(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

constexpr bool IsKeptReserved(int c) {
  return c == ':' || c == '/' || c == '?' || c == '&' || c == '=' || c == '#';
}

// The encoder's output for each byte: up to three bytes and their count in the fourth, written
// with one 4-byte store (the spare byte is overwritten by what follows).
struct PieceTable {
  uint8_t p[256][4];
  constexpr explicit PieceTable(int flags) : p() {
    const bool keepReserved = flags & 2, form = flags & 1;
    for (int c = 0; c < 256; ++c) {
      if (c < 0x80 && (IsUnreserved(c) || (keepReserved && IsKeptReserved(c)))) {
        p[c][0] = static_cast<uint8_t>(c), p[c][3] = 1;
      } else if (form && c == ' ') {
        p[c][0] = '+', p[c][3] = 1;
      } else {
        p[c][0] = '%';
        p[c][1] = static_cast<uint8_t>(text::kHexUpper[c >> 4]);
        p[c][2] = static_cast<uint8_t>(text::kHexUpper[c & 15]);
        p[c][3] = 3;
      }
    }
  }
};

constexpr PieceTable kPieces[4] = {PieceTable(0), PieceTable(1), PieceTable(2), PieceTable(3)};

struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = static_cast<int8_t>(text::HexValue(static_cast<char32_t>(c)));
  }
};
constexpr HexTable kHex;

inline uint8_t* Put(uint8_t* o, const uint8_t (&piece)[4]) {
  std::memcpy(o, piece, 4);
  return o + piece[3];
}

uint8_t* EscapeBytesScalar(const uint8_t* in, size_t count, const PieceTable& pieces, uint8_t* o) {
  for (size_t i = 0; i < count; ++i) o = Put(o, pieces.p[in[i]]);
  return o;
}

// The code point at u[i] (a pair at once), escaped; advances i.
inline uint8_t* EscapeOne(const char16_t* u, size_t n, size_t& i, const PieceTable& pieces,
                          uint8_t* o) {
  static_assert(std::endian::native == std::endian::little, "escapes are assembled in a register");
  const char* hex = text::kHexUpper;
  auto h = [hex](char32_t v) { return static_cast<uint64_t>(static_cast<uint8_t>(hex[v])); };
  const char32_t c = u[i];
  if (c < 0x80) {
    ++i;
    return Put(o, pieces.p[c]);
  }
  // Every byte of a multi-byte sequence is escaped whatever the switches, so the escapes are put
  // together in a register from the code point.
  if (c < 0x800) {
    const uint64_t six = '%' | h(0xC | (c >> 10)) << 8 | h((c >> 6) & 15) << 16 |
                         uint64_t{'%'} << 24 | h(8 | ((c >> 4) & 3)) << 32 | h(c & 15) << 40;
    std::memcpy(o, &six, 8);
    ++i;
    return o + 6;
  }
  if (c < 0xD800 || c > 0xDFFF) {
    const uint64_t eight = '%' | uint64_t{'E'} << 8 | h(c >> 12) << 16 | uint64_t{'%'} << 24 |
                           h(8 | ((c >> 10) & 3)) << 32 | h((c >> 6) & 15) << 40 |
                           uint64_t{'%'} << 48 | h(8 | ((c >> 4) & 3)) << 56;
    std::memcpy(o, &eight, 8);
    o[8] = static_cast<uint8_t>(hex[c & 15]);
    ++i;
    return o + 9;
  }
  uint8_t b[4];
  const size_t length =
      text::EncodeCodePoint(text::NextCodePoint(std::u16string_view(u, n), i), b);
  for (size_t k = 0; k < length; ++k) o = Put(o, pieces.p[b[k]]);
  return o;
}

uint8_t* EscapeUtf16Scalar(const char16_t* u, size_t n, const PieceTable& pieces, uint8_t* o) {
  for (size_t i = 0; i < n;) o = EscapeOne(u, n, i, pieces, o);
  return o;
}

uint8_t* EscapeGbkScalar(const char16_t* u, size_t count, const uint16_t* codes,
                         const PieceTable& pieces, uint8_t* o) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned c = codes[u[i]];
    if (c == text::kGbkNoCode) return nullptr;
    if (c >= 0x100) o = Put(o, pieces.p[c >> 8]);
    o = Put(o, pieces.p[c & 0xFF]);
  }
  return o;
}

void ComposePosition(text::ErrBuf err, std::u16string_view head, size_t position) {
  char16_t number[32];
  text::FormatInt64(static_cast<int64_t>(position), number, 32);
  err.Compose({head, number, u"）"});
}

// One step of the plain decoder at in[k]; false, with the message set, at a bad escape.
inline bool DecodeOne(const uint8_t* in, size_t n, size_t& k, uint8_t plus, uint8_t*& o,
                      text::ErrBuf err) {
  const uint8_t c = in[k];
  if (c != '%') {
    *o++ = c == '+' ? plus : c;
    ++k;
    return true;
  }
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
  return true;
}

#if QUENLAR_URL_X86

// Shuffles that spread four bytes with their escapes. The source holds the four bytes, their
// high hex digits, their low hex digits and four '%' in that order; index: the escaped bytes.
struct GroupTable {
  alignas(16) uint8_t shuffle[16][16];
  uint8_t length[16];
  constexpr GroupTable() : shuffle(), length() {
    for (int m = 0; m < 16; ++m) {
      int at = 0;
      for (int j = 0; j < 4; ++j) {
        if (m >> j & 1) {
          shuffle[m][at++] = 12;
          shuffle[m][at++] = static_cast<uint8_t>(4 + j);
          shuffle[m][at++] = static_cast<uint8_t>(8 + j);
        } else {
          shuffle[m][at++] = static_cast<uint8_t>(j);
        }
      }
      length[m] = static_cast<uint8_t>(at);
      while (at < 16) shuffle[m][at++] = 0x80;
    }
  }
};
constexpr GroupTable kGroups;

// The same for one character whose UTF-8 bytes (up to three) lead the source: copied (class 0)
// or one, two or three escapes.
struct UnitTable {
  alignas(16) uint8_t shuffle[4][16];
  constexpr UnitTable() : shuffle() {
    const uint8_t escapes[9] = {12, 4, 8, 12, 5, 9, 12, 6, 10};
    for (int c = 0; c < 4; ++c) {
      for (int at = 0; at < 16; ++at) shuffle[c][at] = 0x80;
      if (c == 0) shuffle[c][0] = 0;
      else
        for (int at = 0; at < 9; ++at) shuffle[c][at] = escapes[at];
    }
  }
};
constexpr UnitTable kUnits;
constexpr uint8_t kUnitLength[4] = {1, 3, 6, 9};

// The same for one GBK code whose bytes lead the source: one byte copied (class 0) or escaped
// (1), two bytes escaped (2), or the lead escaped and the trail, a letter, copied (3).
struct GbkUnitTable {
  alignas(16) uint8_t shuffle[4][16];
  constexpr GbkUnitTable() : shuffle() {
    const uint8_t pieces[4][6] = {{0}, {12, 4, 8}, {12, 4, 8, 12, 5, 9}, {12, 4, 8, 1}};
    const int lengths[4] = {1, 3, 6, 4};
    for (int c = 0; c < 4; ++c) {
      for (int at = 0; at < 16; ++at) shuffle[c][at] = at < lengths[c] ? pieces[c][at] : 0x80;
    }
  }
};
constexpr GbkUnitTable kGbkUnits;
constexpr uint8_t kGbkUnitLength[4] = {1, 3, 6, 4};

// Shuffles that keep the marked bytes of eight, in order, at the front.
struct CompactTable {
  alignas(16) uint8_t shuffle[256][16];
  uint8_t count[256];
  constexpr CompactTable() : shuffle(), count() {
    for (int m = 0; m < 256; ++m) {
      int at = 0;
      for (int j = 0; j < 8; ++j)
        if (m >> j & 1) shuffle[m][at++] = static_cast<uint8_t>(j);
      count[m] = static_cast<uint8_t>(at);
      while (at < 16) shuffle[m][at++] = 0x80;
    }
  }
};
constexpr CompactTable kCompact;

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i Select(__m128i mask, __m128i yes,
                                                                   __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Lanes holding a byte (or, with 16-bit lanes, a unit) copied as it is: unreserved, or one of the
// kept delimiters. Lanes from 0x80 up read as negative and match nothing.
template <bool kWide>
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i CopyLanes(__m128i v, bool keepReserved) {
  auto eq = [](__m128i a, char c) {
    return kWide ? _mm_cmpeq_epi16(a, _mm_set1_epi16(c)) : _mm_cmpeq_epi8(a, _mm_set1_epi8(c));
  };
  auto in = [](__m128i a, char lo, char hi) {
    return kWide ? _mm_and_si128(_mm_cmpgt_epi16(a, _mm_set1_epi16(static_cast<short>(lo - 1))),
                                 _mm_cmplt_epi16(a, _mm_set1_epi16(static_cast<short>(hi + 1))))
                 : _mm_and_si128(_mm_cmpgt_epi8(a, _mm_set1_epi8(static_cast<char>(lo - 1))),
                                 _mm_cmplt_epi8(a, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  const __m128i folded = _mm_or_si128(v, kWide ? _mm_set1_epi16(0x20) : _mm_set1_epi8(0x20));
  __m128i copy = _mm_or_si128(in(folded, 'a', 'z'), in(v, '0', '9'));
  for (char c : {'-', '.', '_', '~'}) copy = _mm_or_si128(copy, eq(v, c));
  if (keepReserved) {
    for (char c : {':', '/', '?', '&', '=', '#'}) copy = _mm_or_si128(copy, eq(v, c));
  }
  return copy;
}

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i HexHigh(__m128i v) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text::kHexUpper));
  return _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(15)));
}

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i HexLow(__m128i v) {
  const __m128i digits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text::kHexUpper));
  return _mm_shuffle_epi8(digits, _mm_and_si128(v, _mm_set1_epi8(15)));
}

// Writes eight units, each from its 16-bit slot of pairs (its bytes, low byte first), as the
// shuffle of its class (one byte of cls per unit) says, and returns the end of what it wrote.
[[gnu::target("ssse3"), gnu::always_inline]] inline uint8_t* WriteUnits(
    const __m128i (&slots)[2], uint64_t cls, const uint8_t (&shuffles)[4][16],
    const uint8_t (&lengths)[4], uint8_t* o) {
  const __m128i percent = _mm_set1_epi8('%');
  for (int half = 0; half < 2; ++half) {
    const __m128i s = slots[half], high = HexHigh(s), low = HexLow(s);
    const __m128i a0 = _mm_unpacklo_epi32(s, high), c0 = _mm_unpacklo_epi32(low, percent);
    const __m128i a1 = _mm_unpackhi_epi32(s, high), c1 = _mm_unpackhi_epi32(low, percent);
    const __m128i sources[4] = {_mm_unpacklo_epi64(a0, c0), _mm_unpackhi_epi64(a0, c0),
                                _mm_unpacklo_epi64(a1, c1), _mm_unpackhi_epi64(a1, c1)};
    for (int j = 0; j < 4; ++j) {
      const unsigned c = static_cast<unsigned>(cls >> (8 * (4 * half + j))) & 3;
      const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles[c]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(sources[j], shuffle));
      o += lengths[c];
    }
  }
  return o;
}

// Sixteen bytes (b) with the lanes to escape (bits of escape) spread at o; answers the end.
[[gnu::target("ssse3"), gnu::always_inline]] inline uint8_t* SpreadBytes(__m128i b, unsigned escape,
                                                                         int groups, uint8_t* o) {
  const __m128i high = HexHigh(b), low = HexLow(b), percent = _mm_set1_epi8('%');
  const __m128i a0 = _mm_unpacklo_epi32(b, high), c0 = _mm_unpacklo_epi32(low, percent);
  const __m128i a1 = _mm_unpackhi_epi32(b, high), c1 = _mm_unpackhi_epi32(low, percent);
  const __m128i sources[4] = {_mm_unpacklo_epi64(a0, c0), _mm_unpackhi_epi64(a0, c0),
                              _mm_unpacklo_epi64(a1, c1), _mm_unpackhi_epi64(a1, c1)};
  for (int g = 0; g < groups; ++g) {
    const unsigned m = escape >> (4 * g) & 15;
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroups.shuffle[m]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(sources[g], shuffle));
    o += kGroups.length[m];
  }
  return o;
}

// Sixteen ASCII bytes escaped four at a time, without a branch on whether any byte is escaped:
// one that switched with the text would mispredict.
[[gnu::target("ssse3")]] inline uint8_t* EscapeAscii16(__m128i bytes, bool keepReserved, bool form, uint8_t* o) {
  __m128i copy = CopyLanes<false>(bytes, keepReserved);
  if (form) {
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    bytes = Select(blank, _mm_set1_epi8('+'), bytes);
    copy = _mm_or_si128(copy, blank);
  }
  return SpreadBytes(bytes, ~static_cast<unsigned>(_mm_movemask_epi8(copy)) & 0xFFFF, 4, o);
}

[[gnu::target("ssse3")]] uint8_t* EscapeBytesSsse3(const uint8_t* in, size_t count, int flags,
                                                   uint8_t* o) {
  const bool keepReserved = flags & 2, form = flags & 1;
  size_t i = 0;
  for (; count - i >= 16; i += 16) {
    o = EscapeAscii16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), keepReserved, form, o);
  }
  return EscapeBytesScalar(in + i, count - i, kPieces[flags], o);
}

// Sixteen ASCII characters at u: packed to bytes and escaped as such. False, with nothing
// written, when one of them is not ASCII.
[[gnu::target("ssse3"), gnu::always_inline]] inline bool EscapeAsciiRun(const char16_t* u,
                                                                        bool keepReserved,
                                                                        bool form, uint8_t*& o) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 8));
  const __m128i over = _mm_set1_epi16(static_cast<short>(0xFF80));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(x, y), over),
                                        _mm_setzero_si128())) != 0xFFFF)
    return false;
  o = EscapeAscii16(_mm_packus_epi16(x, y), keepReserved, form, o);
  return true;
}

[[gnu::target("ssse3")]] uint8_t* EscapeUtf16Ssse3(const char16_t* u, size_t n, int flags,
                                                   uint8_t* o) {
  const PieceTable& pieces = kPieces[flags];
  const bool keepReserved = flags & 2, form = flags & 1;
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  while (n - i >= 8) {
    if (n - i >= 16 && EscapeAsciiRun(u + i, keepReserved, form, o)) {
      i += 16;
      continue;
    }
    // Otherwise eight characters, one shuffle each.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
    const __m128i below800 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
    const __m128i surrogate = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                              _mm_set1_epi16(static_cast<short>(0xD800)));
    if (_mm_movemask_epi8(surrogate) != 0) {
      // Pairs and unpaired surrogates take the plain path (a pair may end past the block).
      for (const size_t stop = i + 8; i < stop;) o = EscapeOne(u, n, i, pieces, o);
      continue;
    }
    const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
    __m128i copy = CopyLanes<true>(v, keepReserved);
    __m128i b0 = v;
    if (form) {
      const __m128i blank = _mm_cmpeq_epi16(v, _mm_set1_epi16(' '));
      b0 = Select(blank, _mm_set1_epi16('+'), v);
      copy = _mm_or_si128(copy, blank);
    }
    // Each unit's UTF-8 bytes in a 4-byte slot: [lead, second, third, 0].
    const __m128i last = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i by6 = _mm_srli_epi16(v, 6);
    const __m128i middle = _mm_or_si128(_mm_and_si128(by6, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    const __m128i lead3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
    const __m128i lead2 = _mm_or_si128(by6, _mm_set1_epi16(0xC0));
    const __m128i lead = Select(ascii, b0, Select(below800, lead2, lead3));
    const __m128i second = Select(below800, last, middle);
    const __m128i pairs = _mm_or_si128(lead, _mm_slli_epi16(second, 8));
    const __m128i slots[2] = {_mm_unpacklo_epi16(pairs, last), _mm_unpackhi_epi16(pairs, last)};
    // Class 0 copied, 1 to 3 the number of escapes: 3 less one for below U+0800, one for ASCII.
    const __m128i classes = _mm_andnot_si128(
        copy, _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(ascii, below800)));
    uint64_t cls;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&cls), _mm_packus_epi16(classes, classes));
    o = WriteUnits(slots, cls, kUnits.shuffle, kUnitLength, o);
    i += 8;
  }
  while (i < n) o = EscapeOne(u, n, i, pieces, o);
  return o;
}

// GBK as the UTF-16 kernel takes it: sixteen ASCII characters as bytes, else eight codes from the
// table, one shuffle each.
[[gnu::target("ssse3")]] uint8_t* EscapeGbkSsse3(const char16_t* u, size_t n, const uint16_t* codes,
                                                 int flags, uint8_t* o) {
  const bool keepReserved = flags & 2, form = flags & 1;
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  __m128i missing = zero;
  size_t i = 0;
  while (n - i >= 8) {
    if (n - i >= 16 && EscapeAsciiRun(u + i, keepReserved, form, o)) {
      i += 16;
      continue;
    }
    const char16_t* w = u + i;
    const __m128i v = _mm_setr_epi16(
        static_cast<short>(codes[w[0]]), static_cast<short>(codes[w[1]]), static_cast<short>(codes[w[2]]),
        static_cast<short>(codes[w[3]]), static_cast<short>(codes[w[4]]), static_cast<short>(codes[w[5]]),
        static_cast<short>(codes[w[6]]), static_cast<short>(codes[w[7]]));
    missing = _mm_or_si128(missing, _mm_cmpeq_epi16(v, _mm_set1_epi16(-1)));
    const __m128i single = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF00))), zero);
    const __m128i trail = _mm_and_si128(v, _mm_set1_epi16(0xFF));
    __m128i first = Select(single, v, _mm_srli_epi16(v, 8));
    // Lanes from 0x80 up match no copied character.
    __m128i copy = CopyLanes<true>(v, keepReserved);
    if (form) {
      const __m128i blank = _mm_cmpeq_epi16(v, _mm_set1_epi16(' '));
      first = Select(blank, _mm_set1_epi16('+'), first);
      copy = _mm_or_si128(copy, blank);
    }
    const __m128i copyTrail = CopyLanes<true>(trail, keepReserved);
    // One byte: 0 copied, 1 escaped; two: 2, or 3 with the trail copied.
    const __m128i classes = Select(single, _mm_andnot_si128(copy, one),
                                   _mm_add_epi16(_mm_set1_epi16(2), _mm_and_si128(copyTrail, one)));
    const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(trail, 8));
    const __m128i slots[2] = {_mm_unpacklo_epi16(pairs, zero), _mm_unpackhi_epi16(pairs, zero)};
    uint64_t cls;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&cls), _mm_packus_epi16(classes, classes));
    o = WriteUnits(slots, cls, kGbkUnits.shuffle, kGbkUnitLength, o);
    i += 8;
  }
  if (_mm_movemask_epi8(missing) != 0) return nullptr;
  return EscapeGbkScalar(u + i, n - i, codes, kPieces[flags], o);
}

// Each lane's hex digit value (0 to 15) and whether it is one.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i HexValues(__m128i x, __m128i& ok) {
  const __m128i digit = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  ok = _mm_or_si128(isDigit, isLetter);
  return _mm_or_si128(_mm_and_si128(isDigit, digit),
                      _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

[[gnu::target("ssse3")]] bool DecodePieceSsse3(
    const uint8_t* in, size_t n, size_t& position, bool form, uint8_t*& output,
    const uint8_t* stop, text::ErrBuf err) {
  // Kept in registers: the byte stores through o could otherwise alias the caller's variables.
  size_t k = position;
  uint8_t* o = output;
  const uint8_t plus = form ? ' ' : '+';
  // Every block is sixteen bytes on, so the next load never waits for this block's result. An
  // escape that starts in the last two lanes is decoded here (its digits are read past the block);
  // carry counts its digits at the start of the next block, which are dropped there.
  unsigned carry = 0;
  while (n - k >= 18 && stop - o >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    const __m128i percent = _mm_cmpeq_epi8(v, _mm_set1_epi8('%'));
    const unsigned starts = static_cast<unsigned>(_mm_movemask_epi8(percent));
    __m128i out = v;
    if (form) out = Select(_mm_cmpeq_epi8(v, _mm_set1_epi8('+')), _mm_set1_epi8(' '), v);
    if ((starts | carry) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), out);
      o += 16;
      k += 16;
      continue;
    }
    __m128i ok1, ok2;
    const __m128i high = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 1)), ok1);
    const __m128i low = HexValues(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k + 2)), ok2);
    const unsigned ok = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(ok1, ok2)));
    if (starts & ~ok) break;  // a bad escape: the plain loop names it
    out = Select(percent, _mm_or_si128(_mm_slli_epi16(high, 4), low), out);
    const unsigned keep = ~(starts << 1 | starts << 2 | ((1u << carry) - 1)) & 0xFFFF;
    const unsigned first = keep & 0xFF, second = keep >> 8;
    const __m128i s1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[first]));
    const __m128i s2 = _mm_add_epi8(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kCompact.shuffle[second])), _mm_set1_epi8(8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(out, s1));
    o += kCompact.count[first];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(out, s2));
    o += kCompact.count[second];
    carry = (starts >> 15 & 1) * 2 + (starts >> 14 & 1);
    k += 16;
  }
  k += carry;
  while (k < n && stop - o >= 16) {
    if (!DecodeOne(in, n, k, plus, o, err)) return false;
  }
  position = k;
  output = o;
  return true;
}

// Strict UTF-8 to UTF-16 at d (room for a unit per byte): ASCII sixteen bytes at a time, runs of
// three-byte sequences five at a time, anything else one sequence at a time. Answers the units
// written, or -1 at a malformed sequence.
[[gnu::target("ssse3")]] int64_t Utf8ToUtf16Ssse3(const uint8_t* p, size_t length, char16_t* d) {
  const uint8_t* const end = p + length;
  char16_t* const start = d;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowBytes = _mm_setr_epi8(2, 1, 5, 4, 8, 7, 11, 10, 14, 13, -1, -1, -1, -1, -1, -1);
  const __m128i leadBytes = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, -1, -1, -1, -1, -1, -1);
  while (p < end) {
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Both readings of the block, chosen without a branch (text that switches between ASCII
      // and CJK every few characters would mispredict one): ASCII bytes widened, as many kept as
      // lead the block; or up to five three-byte sequences, each slot checked for its bit pattern
      // and its value (not overlong, not a surrogate), as many kept as lead the block.
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      const unsigned ascii = static_cast<unsigned>(std::countr_zero(high | 0x10000u));
      const __m128i low = _mm_shuffle_epi8(v, lowBytes);    // per slot: third byte, second byte
      const __m128i lead = _mm_shuffle_epi8(v, leadBytes);  // per slot: first byte, 0
      const __m128i units = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(low, _mm_set1_epi16(0x3F)),
                       _mm_srli_epi16(_mm_and_si128(low, _mm_set1_epi16(0x3F00)), 2)),
          _mm_slli_epi16(lead, 12));
      const __m128i top = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
      const __m128i good = _mm_andnot_si128(
          _mm_or_si128(_mm_cmpeq_epi16(top, zero),
                       _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)))),
          _mm_and_si128(
              _mm_cmpeq_epi16(_mm_and_si128(low, _mm_set1_epi16(static_cast<short>(0xC0C0))),
                              _mm_set1_epi16(static_cast<short>(0x8080))),
              _mm_cmpeq_epi16(_mm_and_si128(lead, _mm_set1_epi16(0xF0)), _mm_set1_epi16(0xE0))));
      // Two mask bits per slot; slots 5 to 7 read past the five sequences and never count.
      const unsigned slots = static_cast<unsigned>(_mm_movemask_epi8(good)) & 0x3FF;
      const unsigned run = static_cast<unsigned>(std::countr_zero(~slots)) / 2;
      const bool isAscii = ascii > 0;
      const __m128i pick = _mm_set1_epi8(static_cast<char>(isAscii ? -1 : 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), Select(pick, _mm_unpacklo_epi8(v, zero), units));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
      const unsigned read = isAscii ? ascii : 3 * run, written = isAscii ? ascii : run;
      if (written > 0) {
        d += written;
        p += read;
        continue;
      }
    }
    char32_t cp;
    const size_t n = text::DecodeUtf8Sequence(p, end, cp, nullptr);
    if (n == 0) return -1;
    if (cp < 0x10000) {
      *d++ = static_cast<char16_t>(cp);
    } else {
      *d++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    p += n;
  }
  return d - start;
}


#endif

}  // namespace

bool Supported(Kernel kernel) {
#if QUENLAR_URL_X86
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  return kernel == Kernel::kScalar || ssse3;
#else
  return kernel == Kernel::kScalar;
#endif
}

Kernel Best() { return Supported(Kernel::kSsse3) ? Kernel::kSsse3 : Kernel::kScalar; }

const uint8_t* EscapeOf(uint8_t byte, int flags) { return kPieces[flags].p[byte]; }

uint8_t* EscapeBytes(const uint8_t* in, size_t count, int flags, uint8_t* o, Kernel kernel) {
#if QUENLAR_URL_X86
  if (kernel == Kernel::kSsse3) return EscapeBytesSsse3(in, count, flags, o);
#endif
  (void)kernel;
  return EscapeBytesScalar(in, count, kPieces[flags], o);
}

uint8_t* EscapeUtf16(const char16_t* units, size_t count, int flags, uint8_t* o, Kernel kernel) {
#if QUENLAR_URL_X86
  if (kernel == Kernel::kSsse3) return EscapeUtf16Ssse3(units, count, flags, o);
#endif
  (void)kernel;
  return EscapeUtf16Scalar(units, count, kPieces[flags], o);
}

uint8_t* EscapeGbk(const char16_t* units, size_t count, const uint16_t* codes, int flags, uint8_t* o,
                   Kernel kernel) {
#if QUENLAR_URL_X86
  if (kernel == Kernel::kSsse3) return EscapeGbkSsse3(units, count, codes, flags, o);
#endif
  (void)kernel;
  return EscapeGbkScalar(units, count, codes, kPieces[flags], o);
}

int64_t Utf8ToUtf16(const uint8_t* bytes, size_t length, char16_t* dest, Kernel kernel) {
#if QUENLAR_URL_X86
  if (kernel == Kernel::kSsse3) return Utf8ToUtf16Ssse3(bytes, length, dest);
#endif
  (void)kernel;
  return text::Utf8ToUtf16StrictInto(text::AsChars(bytes, length), dest);
}

bool DecodePiece(const uint8_t* in, size_t n, size_t& k, bool form, uint8_t*& o,
                 const uint8_t* stop, text::ErrBuf err, Kernel kernel) {
#if QUENLAR_URL_X86
  if (kernel == Kernel::kSsse3) return DecodePieceSsse3(in, n, k, form, o, stop, err);
#endif
  (void)kernel;
  const uint8_t plus = form ? ' ' : '+';
  while (k < n && stop - o >= 16) {
    if (!DecodeOne(in, n, k, plus, o, err)) return false;
  }
  return true;
}

}  // namespace tools::url
