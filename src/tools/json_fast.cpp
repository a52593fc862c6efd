#include "tools/json_fast.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "text/crew.h"
#include "text/parallel.h"
#include "tools/json_bytes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUENLAR_JSON_FAST 1
#endif

// How the pass works. Stage one classifies each 64-byte block into bit masks (one bit per byte):
// the quotes that are not escaped, the string bodies (a running parity of those quotes), blanks,
// punctuation, and the first byte of each number or literal. String bodies are checked in the
// masks alone (control bytes, escapes, UTF-8). Stage two visits the structural bytes in order,
// straight from the masks of a 16 KiB batch, and checks each token against the two before it
// through one table, keeping per open container the set of container kinds under which
// everything so far was legal.
//
// A piece of the input does not know what lies before it: whether it starts inside a string, and
// in which containers. The first is settled beforehand by a cheap pass that counts the quotes of
// every piece. The second is left open: the levels the piece closes without having opened them are
// checked under every kind at once, and the join, which runs in order and knows the real
// containers, picks the answer for the real kind. The first two tokens of a piece, whose checks
// need the tokens before it, are checked by the join too.

namespace tools::json_fast {

#if defined(QUENLAR_JSON_FAST)
namespace {

using json_bytes::EscapedBytes;
using json_bytes::Is;
using json_bytes::PrefixXor;
using json_bytes::kDelim;
using json_bytes::kDigit;

constexpr int32_t kFastMaxDepth = 1024;  // deeper documents go to the scanner
constexpr int kBatchBlocks = 256;        // 16 KiB of input per batch of structural masks
constexpr int32_t kPieceMin = 64 << 10;
constexpr int32_t kPieceMax = 1 << 20;
constexpr size_t kBytesPerWorker = 1 << 20;
constexpr int32_t kStreamPiece = 512 << 10;  // read and counted by one thread while in its cache

// ---- stage one ----

[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t Bits(__m256i x) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(x));
}

// Blanks, punctuation and the rest, 32 bytes at a time. Blanks and punctuation come from
// 16-entry tables indexed by the low four bits; "[" and "]" are folded onto "{" and "}" first.
// The punctuation mask also flags the control bytes 0C and 1A; inside strings the control check
// refuses them, outside the token table does.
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

struct FastState {
  uint64_t escapedCarry = 0;  // the first byte of the next block follows an odd backslash run
  uint64_t inString = 0;      // all ones while a string runs into the next block
  uint64_t otherCarry = 0;    // the last byte was part of a number or literal
  uint64_t utf8Carry = 0;     // continuation bytes owed to the next block
  uint64_t hexCarry = 0;      // hex digits of a \\u escape owed to the next block
  uint64_t fault = 0;         // any bit: a fault was seen
};

// Classifies one block (64 readable bytes at `at`, which may be a padded copy of the input's
// tail) and answers its structural bytes as a mask: opening quotes, punctuation outside strings
// and the first byte of each number or literal. Faults inside
// strings and in the UTF-8 are gathered in s.fault, looked at once per batch: branches that
// depend on the text would be mispredicted all the time.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t Stage1Block(const uint8_t* at, FastState& s) {
  uint64_t m[5] = {};
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  Classify32(v0, m, 0);
  Classify32(v1, m, 32);
  const uint64_t quote = m[0], blank = m[2], punct = m[3], control = m[4];

  NibbleMasks n = {};
  Nibbles32(v0, n, 0);
  Nibbles32(v1, n, 32);
  // UTF-8: exactly the bytes owned by a lead are continuation bytes.
  const uint64_t owned = (n.owners1 << 1) | (n.owners2 << 2) | (n.owners3 << 3) | s.utf8Carry;
  s.utf8Carry = (n.owners1 >> 63) | (n.owners2 >> 62) | (n.owners3 >> 61);
  uint64_t fault = (owned ^ n.cont) | n.bad;

  const uint64_t escaped = EscapedBytes(m[1], s.escapedCarry);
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
  s.fault |= fault;
  return (punct & ~body) | (realQuote & body) | starts;
}

[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t RealQuotes(const uint8_t* at, uint64_t& carry) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const uint64_t quote = Bits(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('"'))) |
                         (Bits(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('"'))) << 32);
  const uint64_t backslash = Bits(_mm256_cmpeq_epi8(v0, _mm256_set1_epi8('\\'))) |
                             (Bits(_mm256_cmpeq_epi8(v1, _mm256_set1_epi8('\\'))) << 32);
  return quote & ~EscapedBytes(backslash, carry);
}

// Parity of the quotes that are not escaped in [begin, end), as all ones or zero; carry as for
// EscapedBytes.
[[gnu::target("avx2")]] uint64_t QuoteParity(const uint8_t* text, int32_t begin, int32_t end, uint64_t carry) {
  QUENLAR_JSON_QUOTE_PARITY(RealQuotes)
}

// The same block in one 64-byte register, where AVX-512 is there: the compares answer bit masks
// directly, and the string bodies come from one carry-less multiply.
#define QUENLAR_AVX512 "avx512f,avx512bw,pclmul"

// A 16-entry table repeated in each 128-bit lane, as the byte shuffle reads it.
struct Table512 {
  alignas(64) int8_t b[64] = {};
  constexpr Table512(std::initializer_list<int> entries) {
    int i = 0;
    for (int e : entries) {
      for (int lane = 0; lane < 4; ++lane) b[16 * lane + i] = static_cast<int8_t>(e);
      ++i;
    }
  }
};
constexpr Table512 kBlankTable512{' ', 100, 100, 100, 17, 100, 113, 2, 100, '\t', '\n', 112, 100, '\r', 100, 100};
constexpr Table512 kPunctTable512{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ':', '{', ',', '}', 0, 0};
constexpr Table512 kLowTable512{16, 16 | 32, 1 | 4 | 8 | 16 | 32, 16 | 32, 8 | 16 | 32, 8 | 16 | 32,
                                4 | 16 | 32, 16, 16, 16, 0, 0, 2, 0, 4, 1};
constexpr Table512 kHighTable512{0, 0, 1, 16, 32, 2, 4 | 32, 8, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Table512 kUtf8Table512{0, 0, 0, 0, 0, 0, 0, 0, -128, -128, -128, -128, 0x40, 0x40, 0x60, 0x70};

[[gnu::target(QUENLAR_AVX512), gnu::always_inline]] inline uint64_t Stage1Block512(const uint8_t* at, FastState& s) {
  const __m512i blankTable = _mm512_load_si512(kBlankTable512.b);
  const __m512i punctTable = _mm512_load_si512(kPunctTable512.b);
  const __m512i lowTable = _mm512_load_si512(kLowTable512.b);
  const __m512i highTable = _mm512_load_si512(kHighTable512.b);
  const __m512i utf8Table = _mm512_load_si512(kUtf8Table512.b);
  const __m512i v = _mm512_loadu_si512(at);
  const uint64_t quote = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
  const uint64_t backslash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
  const uint64_t blank = _mm512_cmpeq_epi8_mask(v, _mm512_shuffle_epi8(blankTable, v));
  const uint64_t punct = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(0x20)),
                                                _mm512_shuffle_epi8(punctTable, v));
  const uint64_t control = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F));

  const __m512i low = _mm512_and_si512(v, _mm512_set1_epi8(0x0F));
  const __m512i high = _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
  const __m512i both = _mm512_and_si512(_mm512_shuffle_epi8(lowTable, low), _mm512_shuffle_epi8(highTable, high));
  const uint64_t letters = _mm512_test_epi8_mask(both, _mm512_set1_epi8(15));
  const uint64_t hex = _mm512_test_epi8_mask(both, _mm512_set1_epi8(48));
  const __m512i utf8 = _mm512_shuffle_epi8(utf8Table, high);
  const uint64_t cont = _mm512_movepi8_mask(utf8);
  const uint64_t owners1 = _mm512_test_epi8_mask(utf8, _mm512_set1_epi8(0x40));
  const uint64_t owners2 = _mm512_test_epi8_mask(utf8, _mm512_set1_epi8(0x20));
  const uint64_t owners3 = _mm512_test_epi8_mask(utf8, _mm512_set1_epi8(0x10));
  const uint64_t bad =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8(static_cast<char>(0xFE))),
                             _mm512_set1_epi8(static_cast<char>(0xC0))) |
      _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8(static_cast<char>(0xF5)));

  // From here on as in Stage1Block.
  const uint64_t owned = (owners1 << 1) | (owners2 << 2) | (owners3 << 3) | s.utf8Carry;
  s.utf8Carry = (owners1 >> 63) | (owners2 >> 62) | (owners3 >> 61);
  uint64_t fault = (owned ^ cont) | bad;

  const uint64_t escaped = EscapedBytes(backslash, s.escapedCarry);
  const uint64_t realQuote = quote & ~escaped;
  const uint64_t parity = static_cast<uint64_t>(_mm_cvtsi128_si64(
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(realQuote)), _mm_set1_epi8(-1), 0)));
  const uint64_t body = parity ^ s.inString;
  s.inString = static_cast<uint64_t>(static_cast<int64_t>(body) >> 63);

  const uint64_t escapes = escaped & body;
  const uint64_t unicode = escapes & _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('u'));
  const uint64_t hexWanted = (unicode << 1) | (unicode << 2) | (unicode << 3) | (unicode << 4) | s.hexCarry;
  s.hexCarry = (unicode >> 63) | (unicode >> 62) | (unicode >> 61) | (unicode >> 60);
  fault |= (escapes & ~letters) | (hexWanted & ~hex) | (control & body);

  const uint64_t other = ~(blank | punct | realQuote | body);
  const uint64_t starts = other & ~((other << 1) | s.otherCarry);
  s.otherCarry = other >> 63;
  s.fault |= fault;
  return (punct & ~body) | (realQuote & body) | starts;
}

// Stage one over [at, end) of one batch: the masks of its blocks, the last one read from a
// padded copy when the batch ends inside it. Answers the number of blocks.
using Stage1Batch = int32_t (*)(const uint8_t* text, int32_t at, int32_t end, FastState& s, uint64_t* masks);

// Written out once per kernel: each loop must be compiled for its own instruction set.
#define QUENLAR_STAGE1_BATCH(BLOCK)                                     \
  int32_t blocks = 0;                                                   \
  for (; end - at >= 64; at += 64) masks[blocks++] = BLOCK(text + at, s); \
  if (at < end) {                                                       \
    alignas(64) uint8_t tail[64];                                       \
    std::memset(tail, ' ', sizeof(tail));                               \
    std::memcpy(tail, text + at, static_cast<size_t>(end - at));        \
    masks[blocks++] = BLOCK(tail, s);                                   \
  }                                                                     \
  return blocks;

[[gnu::target("avx2")]] int32_t Stage1BatchAvx2(const uint8_t* text, int32_t at, int32_t end, FastState& s,
                                               uint64_t* masks) {
  QUENLAR_STAGE1_BATCH(Stage1Block)
}

[[gnu::target(QUENLAR_AVX512)]] int32_t Stage1BatchAvx512(const uint8_t* text, int32_t at, int32_t end,
                                                         FastState& s, uint64_t* masks) {
  QUENLAR_STAGE1_BATCH(Stage1Block512)
}

// Whether the byte at `at` follows an odd run of backslashes (the scanner decides when the
// piece's start may be in a string). A run too long to count clears `known`.
bool EscapedAt(const uint8_t* text, int32_t at, bool& known) {
  const size_t run = json_bytes::BackslashesBefore(text, static_cast<size_t>(at));
  known = run <= json_bytes::kLookBackLimit;
  return known && (run & 1) != 0;
}

// ---- numbers and literals ----

// Quiet forms of the scanner's number and literal rules: true when the token is whole and is
// followed by a blank, ",", "}", "]" or the end. When end is not the document's end (`final`
// false), a token that reaches it is not judged.
bool QuietNumber(const uint8_t* p, const uint8_t* end, bool final) {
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
  return p == end ? final : Is(*p, kDelim);
}

bool QuietLiteral(const uint8_t* p, const uint8_t* end, bool final) {
  std::string_view word = *p == 't' ? "true" : *p == 'f' ? "false" : "null";
  if (end - p < static_cast<ptrdiff_t>(word.size())) return false;
  if (std::memcmp(p, word.data(), word.size()) != 0) return false;
  const uint8_t* after = p + word.size();
  return after == end ? final : Is(*after, kDelim);
}

// The number rule over a 16-byte window without branches on the number's form (which varies
// from one number to the next and would be mispredicted): digit runs come from a mask. Needs 32
// readable bytes at p; a number that does not end inside the window goes to QuietNumber.
inline bool WindowNumber(const uint8_t* p, const uint8_t* end, bool final) {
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
  if (i3 >= 16) [[unlikely]] return QuietNumber(p, end, final);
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

// ---- stage two: the token table ----

// Token classes. Start and End stand before the first and after the last token; Skip stands for
// a token the piece cannot see (before its start), whose checks the join makes.
enum : uint8_t {
  kObjOpen, kArrOpen, kObjClose, kArrClose, kComma, kColon, kString, kScalar, kInvalid,
  kStart, kEnd, kSkip,
};
// Kinds of the innermost open container, as bit numbers of the table's answers.
constexpr int kInObject = 0;
constexpr int kInArray = 1;
constexpr int kAtTop = 2;
constexpr uint8_t kAnyKind = 7;

struct TokenClasses {
  uint8_t of[256] = {};
  constexpr TokenClasses() {
    for (auto& c : of) c = kInvalid;
    of[static_cast<uint8_t>('{')] = kObjOpen;
    of[static_cast<uint8_t>('[')] = kArrOpen;
    of[static_cast<uint8_t>('}')] = kObjClose;
    of[static_cast<uint8_t>(']')] = kArrClose;
    of[static_cast<uint8_t>(',')] = kComma;
    of[static_cast<uint8_t>(':')] = kColon;
    of[static_cast<uint8_t>('"')] = kString;
    for (int b : {'-', 't', 'f', 'n'}) of[b] = kScalar;
    for (int b = '0'; b <= '9'; ++b) of[b] = kScalar;
  }
};
constexpr TokenClasses kTokens;

constexpr bool StartsValue(int c) { return c == kObjOpen || c == kArrOpen || c == kString || c == kScalar; }

// May token c follow token a (which follows pp) when the innermost open container after a is of
// kind k? A string after "{" or after "," in an object is a key and wants a colon.
constexpr bool Legal(int pp, int a, int c, int k) {
  switch (a) {
    case kSkip: return true;
    case kStart: return k == kAtTop && StartsValue(c);
    case kObjOpen: return k == kInObject && (c == kString || c == kObjClose);
    case kArrOpen: return k == kInArray && (StartsValue(c) || c == kArrClose);
    case kColon: return k == kInObject && StartsValue(c);
    case kComma: return k == kInObject ? c == kString : k == kInArray && StartsValue(c);
    case kString:
    case kScalar:
    case kObjClose:
    case kArrClose:
      if (pp == kSkip) {
        // Unknown role: allow what either role allows; the join checks it exactly.
        return Legal(kComma, a, c, k) || Legal(kColon, a, c, k);
      }
      if (a == kString && k == kInObject && (pp == kObjOpen || pp == kComma)) return c == kColon;
      if (k == kInObject) return c == kComma || c == kObjClose;
      if (k == kInArray) return c == kComma || c == kArrClose;
      return c == kEnd;
    default: return false;
  }
}

struct Grammar {
  uint8_t allowed[16 * 16 * 16] = {};
  constexpr Grammar() {
    for (int pp = 0; pp <= kSkip; ++pp) {
      for (int a = 0; a <= kSkip; ++a) {
        for (int c = 0; c <= kSkip; ++c) {
          uint8_t kinds = 0;
          for (int k : {kInObject, kInArray, kAtTop}) {
            if (Legal(pp, a, c, k)) kinds |= static_cast<uint8_t>(1 << k);
          }
          allowed[(pp << 8) | (a << 4) | c] = kinds;
        }
      }
    }
  }
  uint8_t At(int pp, int a, int c) const { return allowed[(pp << 8) | (a << 4) | c]; }
};
constexpr Grammar kGrammar;

// What one piece found, for the join.
struct PieceSummary {
  bool bad = false;
  int32_t tokens = 0;
  uint8_t first[2] = {};
  uint8_t last[2] = {};      // last[1] is the final token
  int32_t pops = 0;          // levels closed that the piece did not open
  int32_t opened = 0;        // levels opened and left open
  int32_t rise = 0;          // most levels of its own open at once
  FastState end;             // stage one's state after the piece
  uint8_t outer[kFastMaxDepth + 2];     // kinds under which levels 0 .. pops were legal
  uint8_t openKinds[kFastMaxDepth + 1]; // kinds of the levels left open, outermost first
};

// Stage two over one piece. The level the walk is in is kept apart (`current`); levels[0 ..
// depth - 1] hold the levels around it, levels[0] being the one the piece started in (or the one
// after the last outer level it closed).
struct Walk {
  uint8_t levels[kFastMaxDepth + 1];
  uint8_t current = kAnyKind;
  int32_t depth = 0;
  uint8_t pp = kSkip;
  uint8_t a = kSkip;
};

// Visits the structural bytes of `blocks` masks, the first for the block at text + at; final: the
// document ends at text + length.
bool WalkBatch(const uint8_t* text, int32_t length, bool final, int32_t at, const uint64_t* masks, int32_t blocks,
               Walk& w, PieceSummary& out) {
  const uint8_t* const end = text + length;
  int32_t seen = out.tokens;
  for (int32_t b = 0; b < blocks && seen < 2; ++b) {
    for (uint64_t m = masks[b]; m && seen < 2; m &= m - 1) {
      out.first[seen++] = kTokens.of[text[at + b * 64 + __builtin_ctzll(m)]];
    }
  }
  uint8_t pp = w.pp, a = w.a, current = w.current;
  int32_t depth = w.depth;
  int32_t tokens = 0;
  uint8_t* const levels = w.levels;
  for (int32_t b = 0; b < blocks; ++b) {
    const uint8_t* const block = text + at + b * 64;
    uint64_t m = masks[b];
    tokens += __builtin_popcountll(m);
    for (; m; m &= m - 1) {
      const uint8_t* p = block + __builtin_ctzll(m);
      const uint8_t c = kTokens.of[*p];
      if (c == kScalar) {
        const bool ok = *p >= 'a' ? (end - p >= 8 ? WindowLiteral(p) : QuietLiteral(p, end, final))
                                  : (end - p >= 32 ? WindowNumber(p, end, final) : QuietNumber(p, end, final));
        if (!ok) return false;
      }
      current &= kGrammar.At(pp, a, c);
      if (current == 0) return false;
      if (c <= kArrClose) {
        if (c <= kArrOpen) {
          if (depth == kFastMaxDepth) return false;
          levels[depth++] = current;
          current = static_cast<uint8_t>(1 << (c == kObjOpen ? kInObject : kInArray));
          if (depth > out.rise) out.rise = depth;
        } else if (depth > 0) {
          current = levels[--depth];
        } else {
          if (out.pops > kFastMaxDepth) return false;
          out.outer[out.pops++] = current;
          current = kAnyKind;
        }
      }
      pp = a;
      a = c;
    }
  }
  out.tokens += tokens;
  w.pp = pp;
  w.a = a;
  w.current = current;
  w.depth = depth;
  return true;
}

// Stages one and two over [begin, end); inString: whether a string runs into begin.
[[gnu::target("avx2")]] void CheckPiece(const uint8_t* text, int32_t length, bool final, int32_t begin, int32_t end,
                                        uint64_t inString, Stage1Batch stage1, const std::atomic<bool>& stop,
                                        PieceSummary& out) {
  uint64_t masks[kBatchBlocks];
  FastState s;
  if (begin > 0) {
    // One block before the piece brings the carries (a character, an escape or a number running
    // across the edge); its own faults belong to the piece before.
    const int32_t warm = begin - 64;
    bool known = false;
    s.escapedCarry = EscapedAt(text, warm, known) ? 1 : 0;
    if (!known) {
      out.bad = true;
      return;
    }
    FastState trial = s;
    stage1(text, warm, begin, trial, masks);
    s.inString = trial.inString ^ inString;  // the state that ends the block as the count says
    stage1(text, warm, begin, s, masks);
    s.fault = 0;
  }
  Walk w;
  for (int32_t at = begin; at < end;) {
    if (stop.load(std::memory_order_relaxed)) {
      out.bad = true;
      return;
    }
    const int32_t batchEnd = end - at > kBatchBlocks * 64 ? at + kBatchBlocks * 64 : end;
    const int32_t batchBegin = at;
    const int32_t blocks = stage1(text, at, batchEnd, s, masks);
    at = batchEnd;
    if (s.fault || !WalkBatch(text, length, final, batchBegin, masks, blocks, w, out)) {
      out.bad = true;
      return;
    }
  }
  w.levels[w.depth] = w.current;
  out.outer[out.pops] = w.levels[0];
  for (int32_t i = 1; i <= w.depth; ++i) {
    out.openKinds[i - 1] = static_cast<uint8_t>(w.levels[i] == (1 << kInObject) ? kInObject : kInArray);
  }
  out.opened = w.depth;
  out.last[0] = w.pp;
  out.last[1] = w.a;
  out.end = s;
}

// The join, in order: the real containers, and the last two tokens so far.
struct Join {
  uint8_t kinds[kFastMaxDepth];
  int32_t depth = 0;
  uint8_t pp = kStart;
  uint8_t a = kStart;

  int Top(int32_t below = 0) const { return depth > below ? kinds[depth - 1 - below] : kAtTop; }

  bool Take(const PieceSummary& s) {
    if (s.bad) return false;
    if (s.tokens >= 1) {
      const uint8_t c0 = s.first[0];
      if (!((kGrammar.At(pp, a, c0) >> Top()) & 1)) return false;
      if (s.tokens >= 2) {
        const int k = c0 == kObjOpen ? kInObject : c0 == kArrOpen ? kInArray
                      : c0 == kObjClose || c0 == kArrClose ? Top(1) : Top();
        if (!((kGrammar.At(a, c0, s.first[1]) >> k) & 1)) return false;
      }
    }
    if (s.pops > depth || depth + s.rise > kFastMaxDepth) return false;
    for (int32_t j = 0; j <= s.pops; ++j) {
      if (!((s.outer[j] >> Top(j)) & 1)) return false;
    }
    depth -= s.pops;
    for (int32_t i = 0; i < s.opened; ++i) kinds[depth++] = s.openKinds[i];
    if (s.tokens >= 2) {
      pp = s.last[0];
      a = s.last[1];
    } else if (s.tokens == 1) {
      pp = a;
      a = s.first[0];
    }
    return true;
  }

  bool Finish(const FastState& end) const {
    return depth == 0 && ((kGrammar.At(pp, a, kEnd) >> kAtTop) & 1) && end.inString == 0 &&
           end.utf8Carry == 0 && end.hexCarry == 0;
  }
};

}  // namespace

bool Supported(Kernel kernel) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("pclmul");
  return kernel == Kernel::kAvx2 ? avx2 : avx512;
}

Kernel Best() { return Supported(Kernel::kAvx512) ? Kernel::kAvx512 : Kernel::kAvx2; }

bool Available() { return Supported(Kernel::kAvx2); }

bool ValidateInPieces(const uint8_t* text, int32_t length, int32_t pieceBytes, int threads) {
  return ValidateInPieces(text, length, pieceBytes, threads, Best());
}

bool ValidateInPieces(const uint8_t* text, int32_t length, int32_t pieceBytes, int threads, Kernel kernel) {
  if (!Supported(kernel) || length <= 0 || pieceBytes <= 0 || pieceBytes % 64 != 0) return false;
  const Stage1Batch stage1 = kernel == Kernel::kAvx512 ? &Stage1BatchAvx512 : &Stage1BatchAvx2;
  const int32_t count = static_cast<int32_t>((static_cast<int64_t>(length) + pieceBytes - 1) / pieceBytes);
  auto pieceBegin = [&](int32_t k) { return static_cast<int32_t>(static_cast<int64_t>(k) * pieceBytes); };
  auto pieceEnd = [&](int32_t k) { return k + 1 == count ? length : pieceBegin(k + 1); };
  std::vector<PieceSummary> pieces;
  std::vector<uint64_t> inString;
  try {
    pieces.resize(static_cast<size_t>(count));
    inString.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (threads > count) threads = count;
  std::atomic<bool> stop{false};

  // Whether each piece starts inside a string: the quote counts of all pieces before it.
  if (count > 1) {
    std::atomic<int32_t> next{0};
    text::RunParts(threads, [&](int) {
      for (int32_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count - 1;) {
        bool known = false;
        const uint64_t carry = EscapedAt(text, pieceBegin(k), known) ? 1 : 0;
        if (!known) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
        inString[static_cast<size_t>(k) + 1] = QuoteParity(text, pieceBegin(k), pieceEnd(k), carry);
      }
    });
    if (stop.load()) return false;
    for (int32_t k = 1; k < count; ++k) inString[static_cast<size_t>(k)] ^= inString[static_cast<size_t>(k) - 1];
  }

  std::atomic<int32_t> next{0};
  text::RunParts(threads, [&](int) {
    for (int32_t k; !stop.load(std::memory_order_relaxed) &&
                    (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      PieceSummary& piece = pieces[static_cast<size_t>(k)];
      CheckPiece(text, length, true, pieceBegin(k), pieceEnd(k), inString[static_cast<size_t>(k)], stage1, stop, piece);
      if (piece.bad) stop.store(true, std::memory_order_relaxed);
    }
  });
  if (stop.load()) return false;

  Join join;
  for (const PieceSummary& piece : pieces) {
    if (!join.Take(piece)) return false;
  }
  return join.Finish(pieces.back().end);
}

// Quote parity of [begin, end) as QuoteParity answers it with carry 0, and whether carry 1 would
// answer the other: a carry only changes whether the byte after the leading backslash run is
// escaped, which matters when that byte is a quote.
struct SplitParity {
  uint64_t parity = 0;
  bool flips = false;
};

SplitParity QuoteParityEitherCarry(const uint8_t* text, int32_t begin, int32_t end) {
  return SplitParity{QuoteParity(text, begin, end, 0),
                     json_bytes::CarryFlipsParity(text, static_cast<size_t>(begin), static_cast<size_t>(end))};
}

bool ValidateStream(ReadAt read, void* context, int32_t pieceBytes, int threads, Kernel kernel) {
  // Each window keeps the bytes before its first piece (the warm block and the backslash look-back
  // of CheckPiece) and reads past its last piece, so that a number or literal near its end is read
  // whole; those bytes are checked with the next window. Two windows take turns: while the pieces
  // of one are checked, those of the next are read, in the same step.
  constexpr int32_t kBehind = static_cast<int32_t>(json_bytes::kLookBackLimit) + 128;
  constexpr int32_t kAhead = 128;
  constexpr int32_t kPiecesPerThread = 4;
  if (!Supported(kernel) || pieceBytes <= 0 || pieceBytes % 64 != 0 || pieceBytes > (16 << 20) || threads < 1) {
    return false;
  }
  const Stage1Batch stage1 = kernel == Kernel::kAvx512 ? &Stage1BatchAvx512 : &Stage1BatchAvx2;
  text::Crew crew(threads);
  const int32_t pieceCount = crew.Parts() * kPiecesPerThread;
  const int32_t windowBytes = pieceBytes * pieceCount;
  const int32_t capacity = kBehind + windowBytes + kAhead;

  struct Window {
    platform::LargeBlock block;
    uint8_t* text = nullptr;
    int32_t front = 0, have = 0;  // the first unchecked byte, the end of the bytes held
    uint64_t offset = 0;          // in the document, of text[have] before the reading
    int32_t end = 0, count = 0;   // what is checked: pieces over [front, end)
    bool final = false;
    std::vector<PieceSummary> pieces;
    std::vector<SplitParity> parity;
    std::vector<uint64_t> inString;
    std::vector<int32_t> got;
  };
  Window windows[2];
  std::unique_ptr<Join> join(new (std::nothrow) Join);
  if (!join) return false;
  for (Window& w : windows) {
    try {
      w.pieces.resize(static_cast<size_t>(pieceCount));
      w.parity.resize(static_cast<size_t>(pieceCount));
      w.inString.resize(static_cast<size_t>(pieceCount) + 1);
      w.got.resize(static_cast<size_t>(pieceCount));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!w.block.Allocate(static_cast<size_t>(capacity))) return false;
    w.text = w.block.Data();
  }
  auto pieceBegin = [&](const Window& w, int32_t k) { return w.front + k * pieceBytes; };
  auto pieceEnd = [&](const Window& w, int32_t k) { return k + 1 == w.count ? w.end : pieceBegin(w, k + 1); };
  auto readBegin = [&](const Window& w, int32_t k) { return pieceBegin(w, k) > w.have ? pieceBegin(w, k) : w.have; };
  auto readEnd = [&](const Window& w, int32_t k) {
    return k + 1 == pieceCount ? pieceBegin(w, k + 1) + kAhead : pieceBegin(w, k + 1);
  };
  // Piece k of w: read by the thread that then counts its quotes while the bytes are in its cache.
  auto load = [&](Window& w, int32_t k) {
    const int32_t from = readBegin(w, k), to = readEnd(w, k);
    const int32_t count = to > from ? to - from : 0;
    const size_t n =
        count ? read(context, w.text + from, static_cast<size_t>(count), w.offset + static_cast<uint64_t>(from - w.have)) : 0;
    w.got[static_cast<size_t>(k)] = n > static_cast<size_t>(count) ? -1 : static_cast<int32_t>(n);
    if (n == static_cast<size_t>(count)) {
      w.parity[static_cast<size_t>(k)] = QuoteParityEitherCarry(w.text, pieceBegin(w, k), pieceBegin(w, k + 1));
    }
  };
  std::atomic<bool> stop{false};
  auto check = [&](Window& w, int32_t k) {
    PieceSummary& piece = w.pieces[static_cast<size_t>(k)];
    piece.bad = false;
    piece.tokens = piece.pops = piece.opened = piece.rise = 0;
    CheckPiece(w.text, w.have, w.final, pieceBegin(w, k), pieceEnd(w, k), w.inString[static_cast<size_t>(k)], stage1,
               stop, piece);
    if (piece.bad) stop.store(true, std::memory_order_relaxed);
  };
  // After the reading: how much arrived, the pieces to check and whether a string runs into each;
  // inString[count] is the state after the last whole window.
  auto settle = [&](Window& w, uint64_t carriedString) {
    int32_t arrived = 0;
    w.final = false;
    for (int32_t k = 0; k < pieceCount && !w.final; ++k) {
      const int32_t count = readEnd(w, k) > readBegin(w, k) ? readEnd(w, k) - readBegin(w, k) : 0;
      if (w.got[static_cast<size_t>(k)] < 0) return false;
      arrived += w.got[static_cast<size_t>(k)];
      w.final = w.got[static_cast<size_t>(k)] < count;  // the document ends here
    }
    w.have += arrived;
    w.offset += static_cast<uint64_t>(arrived);
    w.end = w.final ? w.have : pieceBegin(w, pieceCount);
    // The last piece also takes the bytes read ahead where the document ends there.
    w.count = w.end > w.front ? (w.end - w.front + pieceBytes - 1) / pieceBytes : 0;
    if (w.count > pieceCount) w.count = pieceCount;
    w.inString[0] = carriedString;
    const int32_t counted = w.final ? w.count - 1 : w.count;
    for (int32_t k = 0; k < counted; ++k) {
      bool known = false;
      const bool carry = EscapedAt(w.text, pieceBegin(w, k), known);
      if (!known) return false;
      const SplitParity& p = w.parity[static_cast<size_t>(k)];
      w.inString[static_cast<size_t>(k) + 1] = w.inString[static_cast<size_t>(k)] ^ p.parity ^ (carry && p.flips ? ~0ull : 0);
    }
    return true;
  };
  // The next window starts with the bytes CheckPiece looks back on and those read ahead.
  auto follow = [&](const Window& w, Window& next) {
    const int32_t keepFrom = w.end - kBehind > 0 ? w.end - kBehind : 0;
    std::memcpy(next.text, w.text + keepFrom, static_cast<size_t>(w.have - keepFrom));
    next.front = w.end - keepFrom;
    next.have = w.have - keepFrom;
    next.offset = w.offset;
  };

  Window* cur = &windows[0];
  Window* next = &windows[1];
  {
    std::atomic<int32_t> take{0};
    crew.Run([&](int) {
      for (int32_t k; (k = take.fetch_add(1, std::memory_order_relaxed)) < pieceCount;) load(*cur, k);
    });
  }
  if (!settle(*cur, 0)) return false;
  FastState last;
  for (;;) {
    if (!cur->final) follow(*cur, *next);
    const int32_t checks = cur->count;
    const int32_t tasks = checks + (cur->final ? 0 : pieceCount);
    std::atomic<int32_t> take{0};
    crew.Run([&](int) {
      for (int32_t t; !stop.load(std::memory_order_relaxed) && (t = take.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
        if (t < checks) {
          check(*cur, t);
        } else {
          load(*next, t - checks);
        }
      }
    });
    if (stop.load()) return false;
    for (int32_t k = 0; k < checks; ++k) {
      if (!join->Take(cur->pieces[static_cast<size_t>(k)])) return false;
    }
    if (checks > 0) last = cur->pieces[static_cast<size_t>(checks) - 1].end;
    if (cur->final) break;
    if (!settle(*next, cur->inString[static_cast<size_t>(checks)])) return false;
    std::swap(cur, next);
  }
  return cur->offset > 0 && join->Finish(last);
}

bool ValidateStream(ReadAt read, void* context, uint64_t sizeHint) {
  const int threads = text::WorkerCount(static_cast<size_t>(sizeHint), kBytesPerWorker);
  return ValidateStream(read, context, kStreamPiece, threads, Best());
}

bool Validate(const uint8_t* text, int32_t length) {
  const int threads = text::WorkerCount(static_cast<size_t>(length), kBytesPerWorker);
  if (threads <= 1) {
    // One piece needs no quote count beforehand.
    const int64_t whole = (static_cast<int64_t>(length) + 63) / 64 * 64;
    return ValidateInPieces(text, length, whole <= (1 << 30) ? static_cast<int32_t>(whole) : kPieceMax, 1);
  }
  int64_t piece = static_cast<int64_t>(length) / (threads * 8);
  piece = piece < kPieceMin ? kPieceMin : piece > kPieceMax ? kPieceMax : piece / 64 * 64;
  return ValidateInPieces(text, length, static_cast<int32_t>(piece), threads);
}

#else  // no vector pass on this build

bool Supported(Kernel) { return false; }
Kernel Best() { return Kernel::kAvx2; }
bool Available() { return false; }
bool Validate(const uint8_t*, int32_t) { return false; }
bool ValidateInPieces(const uint8_t*, int32_t, int32_t, int) { return false; }
bool ValidateInPieces(const uint8_t*, int32_t, int32_t, int, Kernel) { return false; }
bool ValidateStream(ReadAt, void*, uint64_t) { return false; }
bool ValidateStream(ReadAt, void*, int32_t, int, Kernel) { return false; }

#endif

}  // namespace tools::json_fast
