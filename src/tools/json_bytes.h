#pragma once
// Byte classes and block bit tricks shared by the JSON scanner, its vector validate pass and the
// command line's printer.
#include <cstdint>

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

}  // namespace tools::json_bytes
