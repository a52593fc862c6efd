#pragma once
// Byte classes, block bit tricks, and where a piece may start (look-back, escape counting, quote
// parity), shared by the JSON scanner, its vector validate pass and the printer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tools::json_bytes {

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
inline constexpr ByteClasses kClass;

inline bool Is(uint8_t b, uint8_t cls) { return (kClass.of[b] & cls) != 0; }

// Blanks from p on (after a byte already seen to be one, in the scanner): 16 bytes are
// classified at once.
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

// Bit masks of 64-byte blocks (one bit per byte), for the vector passes. PrefixXor: bit i becomes
// the parity of bits 0..i, which turns the quotes of a block into its string bodies.
[[gnu::always_inline]] inline uint64_t PrefixXor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// The bytes that follow an odd run of backslashes; carry says whether the block's first byte
// does, and answers the same for the next block.
[[gnu::always_inline]] inline uint64_t EscapedBytes(uint64_t backslashes, uint64_t& carry) {
  const uint64_t backslash = backslashes & ~carry;
  const uint64_t follows = (backslash << 1) | carry;
  constexpr uint64_t kEven = 0x5555555555555555ull;
  const uint64_t oddStarts = backslash & ~kEven & ~follows;
  uint64_t evenSeq;
  carry = __builtin_add_overflow(oddStarts, backslash, &evenSeq) ? 1 : 0;
  return (kEven ^ (evenSeq << 1)) & follows;
}

// The vector passes cut a document anywhere. Whether a piece's first byte is escaped is counted
// back over the backslashes before it, up to this many: a longer run (only a string holds one)
// sends the document the ordered way.
constexpr size_t kLookBackLimit = 4096;

// The backslashes that run back from just before text[at]: limit + 1 when there are more than limit.
inline size_t BackslashesBefore(const uint8_t* text, size_t at, size_t limit = kLookBackLimit) {
  size_t run = 0;
  while (run < at && text[at - 1 - run] == '\\') {
    if (run == limit) return limit + 1;
    ++run;
  }
  return run;
}

// Whether a carry into [begin, end) changes the parity of its quotes: it escapes only the byte
// after the leading backslash run, which matters when that byte is a quote.
inline bool CarryFlipsParity(const uint8_t* text, size_t begin, size_t end) {
  size_t run = begin;
  while (run < end && text[run] == '\\') ++run;
  return run < end && text[run] == '"';
}

// The body of a function (const uint8_t* text, begin, end, uint64_t carry) answering the parity of
// the quotes that are not escaped in [begin, end), as all ones or zero, with carry as for
// EscapedBytes. REAL_QUOTES(at, carry) answers those quotes of 64 readable bytes. A macro, so that
// each vector kernel compiles it for its own target.
#define QUENLAR_JSON_QUOTE_PARITY(REAL_QUOTES)                                       \
  uint64_t all = 0;                                                                  \
  for (; end - begin >= 64; begin += 64) all ^= REAL_QUOTES(text + begin, carry);    \
  if (begin < end) {                                                                 \
    alignas(64) uint8_t tail[64];                                                    \
    std::memset(tail, ' ', sizeof(tail)); /* blanks: no quotes */                    \
    std::memcpy(tail, text + begin, static_cast<size_t>(end - begin));              \
    all ^= REAL_QUOTES(tail, carry);                                                 \
  }                                                                                  \
  return __builtin_popcountll(all) & 1 ? ~0ull : 0;

}  // namespace tools::json_bytes
