#include "tools/json_print.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUENLAR_JSON_MINIFY_VECTOR 1
#endif

#include "platform/memory.h"
#include "text/crew.h"
#include "text/parallel.h"
#include "tools/json.h"
#include "tools/json_bytes.h"

namespace tools::json_print {
namespace {

using json_bytes::BackslashesBefore;
using json_bytes::EscapedBytes;
using json_bytes::Is;
using json_bytes::kBlank;
using json_bytes::kDelim;
using json_bytes::kLookBackLimit;
using json_bytes::PrefixXor;
using json_bytes::SkipMoreBlanks;

// What each byte does where a token may start.
enum : uint8_t { kOther, kSpace, kQuote, kOpenBracket, kCloseBracket, kComma, kColon };
struct Roles {
  uint8_t of[256] = {};
  constexpr Roles() {
    for (int b : {' ', '\t', '\n', '\r'}) of[b] = kSpace;
    of[static_cast<uint8_t>('"')] = kQuote;
    of[static_cast<uint8_t>('{')] = of[static_cast<uint8_t>('[')] = kOpenBracket;
    of[static_cast<uint8_t>('}')] = of[static_cast<uint8_t>(']')] = kCloseBracket;
    of[static_cast<uint8_t>(',')] = kComma;
    of[static_cast<uint8_t>(':')] = kColon;
  }
};
constexpr Roles kRole;

constexpr size_t kStreamBlock = 1 << 18;
constexpr size_t kStreamPiece = 512 << 10;    // read and printed by one thread while in its cache
constexpr size_t kStreamPiecesPerThread = 4;
constexpr size_t kHugeBlock = 2 << 20;       // the sequential printer's reused block
constexpr size_t kPieceMin = 256 << 10;
constexpr size_t kPieceMax = 4 << 20;
constexpr size_t kBytesPerWorker = 1 << 20;
constexpr size_t kSlotsPerThread = 1;            // held blocks per thread: reused round after round


// Indentation level and the last token before a place in the document.
struct State {
  int64_t level = 0;
  Tok last = Tok::None;
};

// p is just after an opening quote; answers the byte after the closing one. The document is
// valid, so the string closes before end.
[[gnu::always_inline]] inline const uint8_t* StringEnd(const uint8_t* p, const uint8_t* end) {
  for (;;) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
      if (stop) {
        p += __builtin_ctz(stop);
        break;
      }
      p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\') ++p;
    if (p >= end) return end;
    if (*p == '"') return p + 1;
    p += 2;  // a backslash and the byte it escapes
  }
}

// Prints [p, end), which starts at a token and ends after one, from state s.
template <int kMode>
bool PrintRange(const uint8_t* p, const uint8_t* const end, State& s, Out& out, int indent) {
  Steps<kMode> print(out, indent, s.level, s.last);
  while (p < end) {
    const uint8_t b = *p;
    switch (kRole.of[b]) {
      case kSpace:
        p = SkipMoreBlanks(p + 1, end);
        break;
      case kQuote: {
        const uint8_t* q = StringEnd(p + 1, end);
        if (!print.Scalar(p, q)) return false;
        p = q;
        break;
      }
      case kOpenBracket:
        if (!print.Open(b)) return false;
        ++p;
        break;
      case kCloseBracket:
        if (!print.Close(b)) return false;
        ++p;
        break;
      case kComma:
      case kColon:
        if (!print.Punct(b)) return false;
        ++p;
        break;
      default: {
        const uint8_t* q = p + 1;
        while (q < end && !Is(*q, kDelim)) ++q;
        if (!print.Scalar(p, q)) return false;
        p = q;
      }
    }
  }
  s.level = print.level;
  s.last = print.last;
  return true;
}

bool PrintMode(int mode, const uint8_t* p, const uint8_t* end, State& s, Out& out, int indent,
               const uint8_t* documentEnd) {
  out.SetInputEnd(documentEnd);
  return mode == kJsonMinify ? PrintRange<kJsonMinify>(p, end, s, out, indent)
                             : PrintRange<kJsonFormat>(p, end, s, out, indent);
}

// The blocks that pieces printed ahead of their turn are held in, reused round after round.
bool HeldBlocks(size_t slots, size_t first, size_t ceiling, std::vector<Out>& outs) {
  // Whole huge pages for the pieces of a large document: one fault for 2 MiB instead of one for
  // every 4 KiB, written once. A small document keeps a small block.
  if (first >= kHugeBlock / 8) first = std::max(first, kHugeBlock);
  ceiling = ceiling ? std::max(ceiling, first) : 0;
  try {
    outs = std::vector<Out>(slots);
  } catch (...) {
    return false;
  }
  for (Out& out : outs) {
    if (!out.Init(first, ceiling, nullptr, nullptr)) return false;
  }
  return true;
}

// Prints [begin, end) in turn through a streaming block.
void PrintInOrder(const uint8_t* text, size_t length, size_t begin, size_t end, State s, int mode, int indent,
                  Out& stream) {
  PrintMode(mode, text + begin, text + end, s, stream, indent, text + length);
  stream.Flush();
}

// One nominal piece seen under both guesses of where it starts: outside a string (parity 0 of
// the quotes seen so far) or inside one (parity 1). Index by the parity of the quotes since the
// piece's start: a byte at parity p lies outside strings when p equals the guess.
struct Scan {
  uint8_t parity = 0;            // of the quotes in the piece that are not escaped
  int64_t balance[2] = {0, 0};   // brackets opened minus closed at each parity
  int64_t before[2] = {0, 0};    // the same up to the first cut
  int64_t cut[2] = {-1, -1};     // first comma, colon or bracket at each parity
  int64_t lastCut[2] = {-1, -1}; // and the last
  bool known = true;
};

#if defined(__SSE2__)
// The bytes of a 64-byte block that matter to the cut search, one bit per byte.
struct CutMasks {
  uint64_t quote = 0, backslash = 0, open = 0, close = 0, punct = 0;
};

[[gnu::always_inline]] inline void CutBlock(const uint8_t* at, CutMasks& m) {
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // [ ] onto { }
    const __m128i open = _mm_cmpeq_epi8(folded, _mm_set1_epi8('{'));
    const __m128i close = _mm_cmpeq_epi8(folded, _mm_set1_epi8('}'));
    const __m128i punct = _mm_or_si128(_mm_or_si128(open, close), _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
                                                                               _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
    auto bits = [k](__m128i x) { return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(x))) << (16 * k); };
    m.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    m.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    m.open |= bits(open);
    m.close |= bits(close);
    m.punct |= bits(punct);
  }
}

// 64-byte blocks as bit masks: the quotes that are not escaped give the parity before each byte,
// and the punctuation at each parity gives the cuts and the bracket balance.
[[gnu::always_inline]] inline void ScanBlocksInline(const uint8_t* text, size_t begin, size_t end,
                                                    uint64_t escapedCarry, Scan& s) {
  uint64_t inString = 0;  // all ones at odd parity
  auto block = [&](const uint8_t* at, size_t base) {
    CutMasks m;
    CutBlock(at, m);
    const uint64_t escaped = EscapedBytes(m.backslash, escapedCarry);
    const uint64_t body = PrefixXor(m.quote & ~escaped) ^ inString;
    inString = static_cast<uint64_t>(static_cast<int64_t>(body) >> 63);
    const uint64_t punct = m.punct & ~escaped;
    for (int parity = 0; parity < 2; ++parity) {
      const uint64_t cuts = punct & (parity ? body : ~body);
      if (!cuts) continue;
      if (s.cut[parity] < 0) {
        s.cut[parity] = static_cast<int64_t>(base) + __builtin_ctzll(cuts);
        s.before[parity] = s.balance[parity];
      }
      s.lastCut[parity] = static_cast<int64_t>(base) + 63 - __builtin_clzll(cuts);
      s.balance[parity] += __builtin_popcountll(m.open & cuts) - __builtin_popcountll(m.close & cuts);
    }
  };
  size_t i = begin;
  for (; end - i >= 64; i += 64) block(text + i, i);
  if (i < end) {
    alignas(16) uint8_t tail[64];
    std::memset(tail, ' ', sizeof(tail));  // blanks: neither quotes nor cuts
    std::memcpy(tail, text + i, end - i);
    block(tail, i);
  }
  s.parity = static_cast<uint8_t>(inString & 1);
}

void ScanBlocks(const uint8_t* text, size_t begin, size_t end, uint64_t escapedCarry, Scan& s) {
  ScanBlocksInline(text, begin, end, escapedCarry, s);
}

[[gnu::target("popcnt")]] void ScanBlocksPopcnt(const uint8_t* text, size_t begin, size_t end, uint64_t escapedCarry,
                                                Scan& s) {
  ScanBlocksInline(text, begin, end, escapedCarry, s);
}

bool HavePopcnt() {
  static const bool yes = __builtin_cpu_supports("popcnt");
  return yes;
}
#endif

void ScanPiece(const uint8_t* text, size_t begin, size_t end, Scan& s, size_t lookBackLimit = kLookBackLimit) {
  // Whether the first byte is escaped: an odd run of backslashes before it (only strings hold them).
  const size_t run = BackslashesBefore(text, begin, lookBackLimit);
  if (run > lookBackLimit) {
    s.known = false;
    return;
  }
#if defined(__SSE2__)
  if (HavePopcnt()) {
    ScanBlocksPopcnt(text, begin, end, run & 1, s);
  } else {
    ScanBlocks(text, begin, end, run & 1, s);
  }
#else
  uint8_t parity = 0;
  size_t skip = begin + (run & 1);  // bytes before this one are escaped or already seen
  for (size_t i = begin; i < end; ++i) {
    if (i < skip) continue;
    const uint8_t b = text[i];
    if (b == '\\') {
      skip = i + 2;
      continue;
    }
    if (b == '"') {
      parity ^= 1;
      continue;
    }
    const uint8_t role = kRole.of[b];
    if (role <= kQuote) continue;
    if (s.cut[parity] < 0) {
      s.cut[parity] = static_cast<int64_t>(i);
      s.before[parity] = s.balance[parity];
    }
    s.lastCut[parity] = static_cast<int64_t>(i);
    s.balance[parity] += role == kOpenBracket ? 1 : role == kCloseBracket ? -1 : 0;
  }
  s.parity = parity;
#endif
}

Tok LastTokenBefore(const uint8_t* text, size_t at) {
  while (at > 0 && Is(text[at - 1], kBlank)) --at;
  if (at == 0) return Tok::None;
  switch (text[at - 1]) {
    case '{':
    case '[': return Tok::Open;
    case ',': return Tok::Comma;
    case ':': return Tok::Colon;
    case '}':
    case ']': return Tok::Close;
    default: return Tok::Scalar;
  }
}

struct Segment {
  size_t begin;
  State state;
};

#if defined(QUENLAR_JSON_MINIFY_VECTOR)
// Minify needs no levels: it keeps every byte but the blanks outside strings, which 64-byte blocks
// find as bit masks (the string bodies from the quotes that are not escaped), and which are then
// squeezed out eight bytes at a time through a shuffle table.

struct MinifyState {
  uint64_t inString = 0;  // all ones while a string runs into the next block
  uint64_t escaped = 0;   // the next block's first byte follows an odd run of backslashes
};

struct Squeeze {
  alignas(16) uint8_t index[256][16] = {};
  constexpr Squeeze() {
    for (int m = 0; m < 256; ++m) {
      int k = 0;
      for (int i = 0; i < 8; ++i) {
        if ((m >> i) & 1) index[m][k++] = static_cast<uint8_t>(i);
      }
      while (k < 16) index[m][k++] = 0x80;
    }
  }
};
constexpr Squeeze kSqueeze;

[[gnu::always_inline]] inline void BlockMasks(const uint8_t* at, uint64_t& quote, uint64_t& backslash, uint64_t& blank) {
  quote = backslash = blank = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
    const int shift = 16 * k;
    quote |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))))) << shift;
    backslash |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))))
                 << shift;
    const __m128i white = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    blank |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(white))) << shift;
  }
}

// One block of 64 readable bytes, of which the first `valid` count; answers the bytes written
// (out needs 8 bytes to spare past them).
[[gnu::target("ssse3,popcnt")]] inline size_t MinifyBlock(const uint8_t* at, size_t valid, MinifyState& s, uint8_t* out) {
  uint64_t quote, backslash, blank;
  BlockMasks(at, quote, backslash, blank);
  const uint64_t body = PrefixXor(quote & ~EscapedBytes(backslash, s.escaped)) ^ s.inString;
  s.inString = static_cast<uint64_t>(static_cast<int64_t>(body) >> 63);
  uint64_t keep = ~(blank & ~body);
  if (valid < 64) keep &= (1ull << valid) - 1;
  if (keep == ~0ull) {
    std::memcpy(out, at, 64);
    return 64;
  }
  size_t n = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned m = static_cast<unsigned>(keep >> (8 * i)) & 0xFF;
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 8 * i));
    const __m128i packed =
        _mm_shuffle_epi8(bytes, _mm_load_si128(reinterpret_cast<const __m128i*>(kSqueeze.index[m])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), packed);
    n += static_cast<size_t>(__builtin_popcount(m));
  }
  return n;
}

// Minifies [in, in + count) from state s into out, which holds count + 64 bytes.
[[gnu::target("ssse3,popcnt")]] size_t MinifyRange(const uint8_t* in, size_t count, MinifyState& s, uint8_t* out) {
  size_t n = 0, i = 0;
  for (; count - i >= 64; i += 64) n += MinifyBlock(in + i, 64, s, out + n);
  if (i < count) {
    alignas(16) uint8_t tail[64];
    std::memset(tail, ' ', sizeof(tail));
    std::memcpy(tail, in + i, count - i);
    n += MinifyBlock(tail, count - i, s, out + n);
  }
  return n;
}

// The same 64 bytes at a time with AVX-512: the kept bytes of a block are packed by one compress
// (out needs 64 bytes to spare past the bytes written).
[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt"), gnu::always_inline]] inline size_t CompressBlock(
    const uint8_t* at, uint64_t valid, MinifyState& s, uint8_t* out) {
  const __m512i v = _mm512_loadu_si512(at);
  const uint64_t quote = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('"'));
  const uint64_t backslash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\\'));
  const uint64_t blank =
      _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
      _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'));
  const uint64_t body = PrefixXor(quote & ~EscapedBytes(backslash, s.escaped)) ^ s.inString;
  s.inString = static_cast<uint64_t>(static_cast<int64_t>(body) >> 63);
  const uint64_t keep = ~(blank & ~body) & valid;
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(keep, v));
  return static_cast<size_t>(__builtin_popcountll(keep));
}

[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt")]] size_t MinifyRangeCompress(const uint8_t* in, size_t count,
                                                                                  MinifyState& s, uint8_t* out) {
  size_t n = 0, i = 0;
  for (; count - i >= 64; i += 64) n += CompressBlock(in + i, ~0ull, s, out + n);
  if (i < count) {
    alignas(64) uint8_t tail[64];
    std::memset(tail, ' ', sizeof(tail));
    std::memcpy(tail, in + i, count - i);
    n += CompressBlock(tail, (1ull << (count - i)) - 1, s, out + n);
  }
  return n;
}

using Squeezer = size_t (*)(const uint8_t* in, size_t count, MinifyState& s, uint8_t* out);

std::atomic<MinifyKernel> chosenKernel{MinifyKernel::kBest};

// The kernel the printer runs: the test's choice, else the best the machine has.
Squeezer Squeeze() {
  static const bool compress = MinifySupported(MinifyKernel::kCompress);
  const MinifyKernel chosen = chosenKernel.load(std::memory_order_relaxed);
  if (chosen == MinifyKernel::kSsse3) return &MinifyRange;
  return compress ? &MinifyRangeCompress : &MinifyRange;
}

// The quotes of 64 bytes that are not escaped; carry as for EscapedBytes.
[[gnu::always_inline]] inline uint64_t RealQuotes(const uint8_t* at, uint64_t& carry) {
  uint64_t quote, backslash, blank;
  BlockMasks(at, quote, backslash, blank);
  return quote & ~EscapedBytes(backslash, carry);
}

// Parity of the quotes that are not escaped in [begin, end), as all ones or zero.
uint64_t QuoteParity(const uint8_t* text, size_t begin, size_t end, uint64_t carry) {
  QUENLAR_JSON_QUOTE_PARITY(RealQuotes)
}

// 0 or 1: whether text[at] follows an odd run of backslashes; -1 when the run is too long to count.
int EscapedAt(const uint8_t* text, size_t at) {
  const size_t run = BackslashesBefore(text, at);
  return run > kLookBackLimit ? -1 : static_cast<int>(run & 1);
}

bool MinifyInPieces(const uint8_t* text, size_t length, size_t pieceBytes, int threads, Sink sink, void* context) {
  const Squeezer squeeze = Squeeze();
  const size_t count = (length + pieceBytes - 1) / pieceBytes;
  auto pieceEnd = [&](size_t k) { return k + 1 == count ? length : (k + 1) * pieceBytes; };
  std::vector<MinifyState> states;
  std::vector<int> escapes;
  try {
    states.resize(count);
    escapes.resize(count);
  } catch (...) {
    return false;
  }
  for (size_t k = 0; k < count; ++k) {
    escapes[k] = EscapedAt(text, k * pieceBytes);
    if (escapes[k] < 0) {
      // Too long a backslash run to start a piece after: one piece, in order.
      return MinifyInPieces(text, length, length, 1, sink, context);
    }
    states[k].escaped = static_cast<uint64_t>(escapes[k]);
  }
  if (count > 1) {
    std::vector<uint64_t> parity(count);
    std::atomic<size_t> next{0};
    text::RunParts(std::min<int>(threads, static_cast<int>(count - 1)), [&](int) {
      for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) + 1 < count;) {
        parity[k] = QuoteParity(text, k * pieceBytes, pieceEnd(k), states[k].escaped);
      }
    });
    for (size_t k = 1; k < count; ++k) states[k].inString = states[k - 1].inString ^ parity[k - 1];
  }
  // Rounds of pieces squeezed side by side into held blocks, then written in order. A single piece
  // goes through one small block in turn.
  const size_t block = count == 1 ? std::min(length, kStreamBlock) : pieceBytes;
  const size_t slots = std::min<size_t>(count, static_cast<size_t>(threads) * kSlotsPerThread);
  std::vector<Out> outs;
  std::vector<size_t> sizes(slots);
  if (!HeldBlocks(slots, block + 80, 0, outs)) return false;
  if (count == 1) {
    MinifyState s;
    for (size_t at = 0; at < length; at += block) {
      const size_t n = std::min(block, length - at);
      const size_t wrote = squeeze(text + at, n, s, outs[0].Block());
      if (wrote > 0) sink(context, outs[0].Data(), wrote);
    }
    return true;
  }
  for (size_t round = 0; round < count; round += slots) {
    const size_t n = std::min(slots, count - round);
    std::atomic<size_t> take{0};
    text::RunParts(std::min<int>(threads, static_cast<int>(n)), [&](int) {
      for (size_t j; (j = take.fetch_add(1, std::memory_order_relaxed)) < n;) {
        const size_t k = round + j;
        MinifyState s = states[k];
        sizes[j] = squeeze(text + k * pieceBytes, pieceEnd(k) - k * pieceBytes, s, outs[j].Block());
      }
    });
    for (size_t j = 0; j < n; ++j) {
      if (sizes[j] > 0) sink(context, outs[j].Data(), sizes[j]);
    }
  }
  return true;
}

bool VectorMinify() {
  static const bool yes = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  return yes;
}

#endif

// ---- streaming: the document is read a window at a time ----

// 0 or 1: whether text[at] follows an odd run of backslashes, the run counted back to the window's
// first byte, which itself follows one when firstEscaped is set.
uint64_t EscapedInWindow(const uint8_t* text, size_t at, uint64_t firstEscaped) {
  const size_t run = BackslashesBefore(text, at, SIZE_MAX);
  return run == at ? (run + firstEscaped) & 1 : run & 1;
}

// A window's block: whole huge pages where the system gives them, filled once and then reused.
struct Window {
  platform::LargeBlock block;
  size_t capacity = 0;
  uint8_t* Data() const { return block.Data(); }
  bool Grow(size_t size, size_t keep) {
    if (!block.Grow(size, keep)) return false;
    capacity = size;
    return true;
  }
};

// Reads the next `want` bytes into text + have in pieces of pieceBytes side by side, after each
// piece calling then(piece, begin, end) on the thread that read it while the bytes are in its cache
// (for a piece that arrived whole); answers the bytes that arrived in order (fewer than want: the
// document ended).
template <class Then>
size_t ReadWindow(ReadAt read, void* readContext, text::Crew& crew, std::vector<size_t>& got, uint8_t* text,
                  size_t have, size_t want, size_t pieceBytes, uint64_t& offset, const Then& then) {
  const size_t count = std::min(got.size(), (want + pieceBytes - 1) / pieceBytes);
  auto pieceLength = [&](size_t k) { return k + 1 == count ? want - k * pieceBytes : pieceBytes; };
  std::atomic<size_t> next{0};
  crew.Run([&](int) {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      const size_t length = pieceLength(k);
      got[k] = read(readContext, text + have + k * pieceBytes, length, offset + k * pieceBytes);
      if (got[k] == length) then(k, have + k * pieceBytes, have + k * pieceBytes + length);
    }
  });
  size_t arrived = 0;
  for (size_t k = 0; k < count; ++k) {
    const size_t n = std::min(got[k], pieceLength(k));
    arrived += n;
    if (n < pieceLength(k)) break;
  }
  offset += arrived;
  return arrived;
}

#if defined(QUENLAR_JSON_MINIFY_VECTOR)
// Minify window by window: whole 64-byte blocks of each window, the block states carried on. The
// thread that reads a piece counts its quotes (under both guesses of whether its first byte is
// escaped) while the bytes are in its cache. Two windows and two sets of output blocks take turns:
// in one step the output of one window is written while the next is squeezed and the one after
// is read.
bool MinifyStream(ReadAt read, void* readContext, size_t pieceBytes, int threads, Sink sink, void* context) {
  const Squeezer squeeze = Squeeze();
  text::Crew crew(threads);
  const size_t count = static_cast<size_t>(crew.Parts()) * kStreamPiecesPerThread;
  const size_t windowBytes = pieceBytes * count;
  struct Turn {
    Window window;
    uint8_t* text = nullptr;
    size_t carried = 0, have = 0, end = 0, pieces = 0;  // carried: bytes of the window before
    uint64_t offset = 0;                                 // in the document, of text[have]
    bool final = false;
    std::vector<Out> outs;
    std::vector<MinifyState> states;
    std::vector<uint64_t> parity;
    std::vector<char> flips;
    std::vector<size_t> sizes, got;
  };
  Turn turns[2];
  for (Turn& t : turns) {
    try {
      t.outs = std::vector<Out>(count);
      t.states.resize(count);
      t.parity.resize(count);
      t.flips.resize(count);
      t.sizes.resize(count);
      t.got.resize(count);
    } catch (...) {
      return false;
    }
    // The window holds up to 63 bytes carried from the last one besides its pieces.
    if (!t.window.Grow(windowBytes + 64, 0)) return false;
    t.text = t.window.Data();
    for (Out& out : t.outs) {
      // A piece's room each (no rounding up to huge pages): they are reused window after window.
      if (!out.Init(pieceBytes + 64 + 80, 0, nullptr, nullptr)) return false;
    }
  }
  // Piece k of a window covers [carried + k * pieceBytes, ...) as read; the first starts at 0.
  auto pieceBegin = [&](const Turn& t, size_t k) { return k == 0 ? 0 : t.carried + k * pieceBytes; };
  auto pieceEnd = [&](const Turn& t, size_t k) { return k + 1 == t.pieces ? t.end : pieceBegin(t, k + 1); };
  auto load = [&](Turn& t, size_t k) {
    const size_t from = t.carried + k * pieceBytes;
    t.got[k] = read(readContext, t.text + from, pieceBytes, t.offset + k * pieceBytes);
    if (t.got[k] == pieceBytes) {
      const size_t begin = pieceBegin(t, k), end = from + pieceBytes;
      t.parity[k] = QuoteParity(t.text, begin, end, 0);
      t.flips[k] = json_bytes::CarryFlipsParity(t.text, begin, end);
    }
  };
  auto settle = [&](Turn& t, const MinifyState& carry) {
    size_t arrived = 0;
    t.final = false;
    for (size_t k = 0; k < count && !t.final; ++k) {
      arrived += std::min(t.got[k], pieceBytes);
      t.final = t.got[k] < pieceBytes;
    }
    t.have += arrived;
    t.offset += arrived;
    t.end = t.final ? t.have : t.have / 64 * 64;
    t.pieces = 0;
    while (t.pieces < count && pieceBegin(t, t.pieces) < t.end) ++t.pieces;
    if (t.pieces == 0) return;
    t.states[0] = carry;
    for (size_t k = 1; k < t.pieces; ++k) {
      t.states[k].escaped = EscapedInWindow(t.text, pieceBegin(t, k), carry.escaped);
      const uint64_t before = t.parity[k - 1] ^ (t.states[k - 1].escaped && t.flips[k - 1] ? ~0ull : 0);
      t.states[k].inString = t.states[k - 1].inString ^ before;
    }
  };
  auto write = [&](const Turn& t) {
    for (size_t k = 0; k < t.pieces; ++k) {
      if (t.sizes[k] > 0) sink(context, t.outs[k].Data(), t.sizes[k]);
    }
  };

  Turn* cur = &turns[0];
  Turn* next = &turns[1];
  {
    std::atomic<size_t> take{0};
    crew.Run([&](int) {
      for (size_t k; (k = take.fetch_add(1, std::memory_order_relaxed)) < count;) load(*cur, k);
    });
  }
  settle(*cur, MinifyState());
  const Turn* written = nullptr;  // squeezed, its output not yet written
  for (;;) {
    if (!cur->final) {
      // The next window starts with the bytes past this one's last whole block.
      std::memcpy(next->text, cur->text + cur->end, cur->have - cur->end);
      next->carried = next->have = cur->have - cur->end;
      next->offset = cur->offset;
    }
    const size_t writes = written ? 1 : 0;
    const size_t squeezes = cur->pieces;
    const size_t tasks = writes + squeezes + (cur->final ? 0 : count);
    MinifyState carry;
    std::atomic<size_t> take{0};
    crew.Run([&](int) {
      for (size_t t; (t = take.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
        if (t < writes) {
          write(*written);
        } else if (t < writes + squeezes) {
          const size_t k = t - writes;
          MinifyState state = cur->states[k];
          cur->sizes[k] = squeeze(cur->text + pieceBegin(*cur, k), pieceEnd(*cur, k) - pieceBegin(*cur, k), state,
                                      cur->outs[k].Block());
          if (k + 1 == squeezes) carry = state;
        } else {
          load(*next, t - writes - squeezes);
        }
      }
    });
    if (cur->final) {
      write(*cur);
      return true;
    }
    written = cur;
    settle(*next, carry);
    std::swap(cur, next);
  }
}
#endif

// Format (or minify without the vector pass) window by window. Each window starts at a comma,
// colon or bracket outside strings (or at the document's start) and is printed up to the last
// one it holds, which starts the next; a window that holds none grows.
bool FormatStream(ReadAt read, void* readContext, int mode, int indent, size_t sliceBytes, int threads, Sink sink,
                  void* context) {
  text::Crew crew(threads);
  const size_t parts = static_cast<size_t>(crew.Parts());
  Window window;
  Out stream;
  std::vector<Scan> scans;
  std::vector<uint8_t> guesses;
  std::vector<Segment> segments;
  std::vector<Out> outs;
  std::vector<char> done;
  std::vector<State> ends;
  std::vector<size_t> got;
  // A window of a few slices per thread, scanned and printed as one segment per thread: few steps
  // per window, each thread's output block large enough for its segment's output.
  const size_t segmentBytes = sliceBytes * kStreamPiecesPerThread;
  const size_t first = mode == kJsonMinify ? segmentBytes + 64 : segmentBytes * 2 + 4096;
  const size_t ceiling = mode == kJsonMinify ? segmentBytes * 2 + 64 : std::max<size_t>(segmentBytes * 16, 64 << 20);
  try {
    done.resize(parts);
    ends.resize(parts);
    got.resize(parts * kStreamPiecesPerThread);
  } catch (...) {
    return false;
  }
  if (!window.Grow(segmentBytes * parts, 0) || !stream.Init(kStreamBlock, 0, sink, context) ||
      !HeldBlocks(parts, first, ceiling, outs)) {
    return false;
  }
  State state;  // at the window's first byte
  uint64_t offset = 0;
  size_t have = 0;
  for (;;) {
    uint8_t* text = window.Data();
    const size_t want = window.capacity - have;
    const size_t arrived = ReadWindow(read, readContext, crew, got, text, have, want,
                                      std::max<size_t>(64, (want + got.size() - 1) / got.size()), offset,
                                      [](size_t, size_t, size_t) {});
    have += arrived;
    const bool final = arrived < want;
    const size_t pieceBytes = std::max<size_t>(1, (have + parts - 1) / parts);
    const size_t count = (have + pieceBytes - 1) / pieceBytes;
    auto pieceEnd = [&](size_t k) { return k + 1 == count ? have : (k + 1) * pieceBytes; };
    try {
      scans.assign(count, Scan());
      guesses.resize(count);
      segments.clear();
    } catch (...) {
      return false;
    }
    // The window's first byte is a cut or the document's start, so a backslash run never reaches
    // past it: no look-back limit is needed.
    crew.Run([&](int part) {
      const size_t k = static_cast<size_t>(part);
      if (k < count) ScanPiece(text, k * pieceBytes, pieceEnd(k), scans[k], SIZE_MAX);
    });
    segments.push_back(Segment{0, state});
    uint8_t guess = 0;
    int64_t level = state.level;
    for (size_t k = 0; k < count; ++k) {
      const Scan& s = scans[k];
      guesses[k] = guess;
      if (k > 0 && s.cut[guess] >= 0) {
        const size_t at = static_cast<size_t>(s.cut[guess]);
        // Never below 0, even should the file have changed since it was judged valid.
        segments.push_back(Segment{at, State{std::max<int64_t>(0, level + s.before[guess]), LastTokenBefore(text, at)}});
      }
      level += s.balance[guess];
      guess ^= s.parity;
    }
    size_t end = have;
    if (!final) {
      end = 0;
      for (size_t k = count; k-- > 0 && end == 0;) {
        if (scans[k].lastCut[guesses[k]] > 0) end = static_cast<size_t>(scans[k].lastCut[guesses[k]]);
      }
      if (end == 0) {
        // One token fills the window: read on into a larger one.
        if (!window.Grow(window.capacity * 2, have)) return false;
        continue;
      }
      while (segments.back().begin >= end) segments.pop_back();
    }
    auto segmentEnd = [&](size_t j) { return j + 1 == segments.size() ? end : segments[j + 1].begin; };
    for (size_t round = 0; round < segments.size(); round += parts) {
      const size_t n = std::min(parts, segments.size() - round);
      crew.Run([&](int part) {
        const size_t j = static_cast<size_t>(part);
        if (j >= n) return;
        const Segment& seg = segments[round + j];
        ends[j] = seg.state;
        outs[j].Clear();
        done[j] = PrintMode(mode, text + seg.begin, text + segmentEnd(round + j), ends[j], outs[j], indent, text + have);
      });
      for (size_t j = 0; j < n; ++j) {
        const Segment& seg = segments[round + j];
        if (done[j]) {
          if (outs[j].Length() > 0) sink(context, outs[j].Data(), outs[j].Length());
        } else {
          ends[j] = seg.state;
          PrintMode(mode, text + seg.begin, text + segmentEnd(round + j), ends[j], stream, indent, text + have);
          stream.Flush();
        }
        state = ends[j];
      }
    }
    if (final) return true;
    std::memmove(text, text + end, have - end);
    have -= end;
  }
}

}  // namespace

bool PrintStream(ReadAt read, void* readContext, int mode, int indent, size_t sliceBytes, int threads, Sink sink,
                 void* context) {
  if (sliceBytes < 64 || sliceBytes % 64 != 0 || threads < 1) return false;
#if defined(QUENLAR_JSON_MINIFY_VECTOR)
  if (mode == kJsonMinify && VectorMinify()) return MinifyStream(read, readContext, sliceBytes, threads, sink, context);
#endif
  return FormatStream(read, readContext, mode, indent, sliceBytes, threads, sink, context);
}

bool PrintStream(ReadAt read, void* readContext, int mode, int indent, uint64_t sizeHint, Sink sink, void* context) {
  const int threads = text::WorkerCount(static_cast<size_t>(sizeHint), kBytesPerWorker);
  return PrintStream(read, readContext, mode, indent, kStreamPiece, threads, sink, context);
}

bool PrintInPieces(std::span<const uint8_t> document, int mode, int indent, size_t pieceBytes, int threads,
                   Sink sink, void* context) {
  const uint8_t* text = document.data();
  const size_t length = document.size();
  if (length == 0) return true;
  if (pieceBytes == 0 || threads < 1) threads = 1, pieceBytes = length;
#if defined(QUENLAR_JSON_MINIFY_VECTOR)
  if (mode == kJsonMinify && VectorMinify()) return MinifyInPieces(text, length, pieceBytes, threads, sink, context);
#endif
  // Every block is taken before the first byte goes out, so a refusal leaves no partial output.
  Out stream;
  if (!stream.Init(std::min(kStreamBlock, length + 64), 0, sink, context)) return false;
  const size_t count = (length + pieceBytes - 1) / pieceBytes;
  if (count <= 1) {
    PrintInOrder(text, length, 0, length, State(), mode, indent, stream);
    return true;
  }

  std::vector<Scan> scans;
  std::vector<Segment> segments;
  try {
    scans.resize(count);
    segments.reserve(count);
  } catch (...) {
    return false;
  }
  auto pieceEnd = [&](size_t k) { return k + 1 == count ? length : (k + 1) * pieceBytes; };
  std::atomic<size_t> next{0};
  text::RunParts(std::min<int>(threads, static_cast<int>(std::min<size_t>(count, text::kMaxWorkers))), [&](int) {
    for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      ScanPiece(text, k * pieceBytes, pieceEnd(k), scans[k]);
    }
  });

  // In order: where each piece really starts, the level there, and the cut that starts its segment.
  segments.push_back(Segment{0, State()});
  uint8_t guess = 0;
  int64_t level = 0;
  for (size_t k = 0; k < count; ++k) {
    const Scan& s = scans[k];
    if (!s.known) {
      PrintInOrder(text, length, 0, length, State(), mode, indent, stream);
      return true;
    }
    if (k > 0 && s.cut[guess] >= 0) {
      const size_t at = static_cast<size_t>(s.cut[guess]);
      segments.push_back(Segment{at, State{level + s.before[guess], LastTokenBefore(text, at)}});
    }
    level += s.balance[guess];
    guess ^= s.parity;
  }

  // Rounds of segments printed side by side into held blocks, then written in order; a segment
  // whose output outgrows its block is printed again in its turn, straight to the sink.
  const size_t slots = std::min<size_t>(segments.size(), static_cast<size_t>(threads) * kSlotsPerThread);
  std::vector<Out> outs;
  std::vector<char> done(slots);
  const size_t first = mode == kJsonMinify ? pieceBytes + 64 : pieceBytes * 2 + 4096;
  const size_t ceiling = mode == kJsonMinify ? pieceBytes * 2 + 64 : std::max<size_t>(pieceBytes * 16, 64 << 20);
  if (!HeldBlocks(slots, first, ceiling, outs)) return false;
  auto segmentEnd = [&](size_t j) { return j + 1 == segments.size() ? length : segments[j + 1].begin; };
  for (size_t round = 0; round < segments.size(); round += slots) {
    const size_t n = std::min(slots, segments.size() - round);
    std::atomic<size_t> take{0};
    text::RunParts(std::min<int>(threads, static_cast<int>(n)), [&](int) {
      for (size_t j; (j = take.fetch_add(1, std::memory_order_relaxed)) < n;) {
        const Segment& seg = segments[round + j];
        State state = seg.state;
        outs[j].Clear();
        done[j] = PrintMode(mode, text + seg.begin, text + segmentEnd(round + j), state, outs[j], indent, text + length);
      }
    });
    for (size_t j = 0; j < n; ++j) {
      const Segment& seg = segments[round + j];
      if (done[j]) {
        if (outs[j].Length() > 0) sink(context, outs[j].Data(), outs[j].Length());
      } else {
        PrintInOrder(text, length, seg.begin, segmentEnd(round + j), seg.state, mode, indent, stream);
      }
    }
  }
  return true;
}

bool MinifySupported(MinifyKernel kernel) {
#if defined(QUENLAR_JSON_MINIFY_VECTOR)
  if (kernel == MinifyKernel::kCompress) {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
    return yes;
  }
  return VectorMinify();
#else
  (void)kernel;
  return false;
#endif
}

void UseMinifyKernel(MinifyKernel kernel) {
#if defined(QUENLAR_JSON_MINIFY_VECTOR)
  chosenKernel.store(kernel);
#else
  (void)kernel;
#endif
}

bool Print(std::span<const uint8_t> document, int mode, int indent, Sink sink, void* context) {
  const int threads = text::WorkerCount(document.size(), kBytesPerWorker);
  if (threads <= 1) return PrintInPieces(document, mode, indent, 0, 1, sink, context);
  size_t piece = document.size() / (static_cast<size_t>(threads) * 4);
  piece = std::clamp(piece, kPieceMin, kPieceMax);
  return PrintInPieces(document, mode, indent, piece, threads, sink, context);
}

}  // namespace tools::json_print
