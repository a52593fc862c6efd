#include "tools/json_print.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory.h"
#include "text/parallel.h"
#include "tools/json.h"
#include "tools/json_bytes.h"

namespace tools::json_print {
namespace {

using json_bytes::Is;
using json_bytes::kBlank;
using json_bytes::kDelim;

enum class Tok : uint8_t { None, Open, Close, Comma, Colon, Scalar };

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

constexpr size_t kStreamBlock = 1 << 18;       // the sequential printer's reused block
constexpr size_t kPieceMin = 256 << 10;
constexpr size_t kPieceMax = 4 << 20;
constexpr size_t kBytesPerWorker = 1 << 20;
constexpr int32_t kLookBackLimit = 4096;         // a longer backslash run before a piece: print in order

// Output of one printer: a block that goes to the sink whenever it is full (printing in turn),
// or one that grows up to a ceiling (a piece printed ahead of its turn, which falls back to
// printing in turn past it).
class Out {
 public:
  Out() = default;
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { std::free(data_); }

  bool Init(size_t capacity, size_t ceiling, Sink sink, void* context) {
    sink_ = sink;
    context_ = context;
    ceiling_ = ceiling;
    return Grow(capacity);
  }
  void Clear() { length_ = 0; }
  void Flush() {
    if (sink_ && length_ > 0) sink_(context_, data_, length_);
    length_ = 0;
  }
  const uint8_t* Data() const { return data_; }
  size_t Length() const { return length_; }

  [[gnu::always_inline]] bool PutByte(uint8_t b) {
    if (length_ == capacity_ && !Room(1)) return false;
    data_[length_++] = b;
    return true;
  }
  [[gnu::always_inline]] bool Put(const uint8_t* bytes, size_t count) {
    if (capacity_ - length_ < count && !Room(count)) {
      if (!sink_) return false;
      sink_(context_, bytes, count);  // a token larger than the whole block goes out directly
      return true;
    }
    std::memcpy(data_ + length_, bytes, count);
    length_ += count;
    return true;
  }
  // CR LF and count copies of the indentation character.
  [[gnu::always_inline]] bool LineBreak(uint8_t fill, int64_t count) {
#if defined(__SSE2__)
    if (count <= 14 && capacity_ - length_ >= 16) {
      const __m128i line = _mm_insert_epi16(_mm_set1_epi8(static_cast<char>(fill)), '\r' | ('\n' << 8), 0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(data_ + length_), line);
      length_ += static_cast<size_t>(count) + 2;
      return true;
    }
#endif
    return LongLineBreak(fill, count);
  }

 private:
  [[gnu::noinline]] bool LongLineBreak(uint8_t fill, int64_t count) {
    static const uint8_t kBreak[2] = {'\r', '\n'};
    if (!Put(kBreak, 2)) return false;
    while (count > 0) {
      const size_t piece = static_cast<size_t>(std::min<int64_t>(count, 4096));
      if (capacity_ - length_ < piece && !Room(piece)) {
        if (!sink_) return false;
        uint8_t chunk[4096];
        std::memset(chunk, fill, piece);
        sink_(context_, chunk, piece);
      } else {
        std::memset(data_ + length_, fill, piece);
        length_ += piece;
      }
      count -= static_cast<int64_t>(piece);
    }
    return true;
  }
  // Makes room for count more bytes: flushes a streaming block, grows a held one. False when
  // the room cannot be made (a held block at its ceiling, or a streaming block smaller than
  // count, whose bytes then go out directly).
  [[gnu::noinline]] bool Room(size_t count) {
    if (sink_) {
      Flush();
      return capacity_ >= count;
    }
    const size_t need = length_ + count;
    if (need > ceiling_) return false;
    return Grow(std::min(std::max(need, capacity_ * 2), ceiling_));
  }
  bool Grow(size_t capacity) {
    if (capacity <= capacity_) return true;
    auto* bigger = static_cast<uint8_t*>(std::realloc(data_, capacity));
    if (!bigger) return false;
    data_ = bigger;
    capacity_ = capacity;
    // Written once, front to back: huge pages save most of the cost of fresh memory.
    platform::AdviseHugePages(data_, capacity_);
    return true;
  }

  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t ceiling_ = 0;
  Sink sink_ = nullptr;
  void* context_ = nullptr;
};

// Indentation level and the last token before a place in the document.
struct State {
  int64_t level = 0;
  Tok last = Tok::None;
};

[[gnu::always_inline]] inline const uint8_t* SkipBlanks(const uint8_t* p, const uint8_t* end) {
  while (p < end && Is(*p, kBlank)) ++p;
  return p;
}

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
  const uint8_t fill = indent == kJsonIndentTab ? '\t' : ' ';
  const int64_t unit = indent == kJsonIndentFour ? 4 : indent == kJsonIndentTab ? 1 : 2;
  int64_t level = s.level;
  Tok last = s.last;
  auto beforeValue = [&]() -> bool {
    if constexpr (kMode == kJsonFormat) {
      if (last == Tok::Open || last == Tok::Comma) return out.LineBreak(fill, level * unit);
      if (last == Tok::Colon) return out.PutByte(' ');
    }
    return true;
  };
  while (p < end) {
    const uint8_t b = *p;
    switch (kRole.of[b]) {
      case kSpace:
        p = SkipBlanks(p + 1, end);
        break;
      case kQuote: {
        const uint8_t* q = StringEnd(p + 1, end);
        if (!beforeValue() || !out.Put(p, static_cast<size_t>(q - p))) return false;
        last = Tok::Scalar;
        p = q;
        break;
      }
      case kOpenBracket:
        if (!beforeValue() || !out.PutByte(b)) return false;
        ++level;
        last = Tok::Open;
        ++p;
        break;
      case kCloseBracket:
        if constexpr (kMode == kJsonFormat) {
          if (level > 0) --level;
          if (last != Tok::Open && !out.LineBreak(fill, level * unit)) return false;
        }
        if (!out.PutByte(b)) return false;
        last = Tok::Close;
        ++p;
        break;
      case kComma:
      case kColon:
        if (!out.PutByte(b)) return false;
        last = b == ',' ? Tok::Comma : Tok::Colon;
        ++p;
        break;
      default: {
        const uint8_t* q = p + 1;
        while (q < end && !Is(*q, kDelim)) ++q;
        if (!beforeValue() || !out.Put(p, static_cast<size_t>(q - p))) return false;
        last = Tok::Scalar;
        p = q;
      }
    }
  }
  s.level = level;
  s.last = last;
  return true;
}

bool PrintMode(int mode, const uint8_t* p, const uint8_t* end, State& s, Out& out, int indent) {
  return mode == kJsonMinify ? PrintRange<kJsonMinify>(p, end, s, out, indent)
                             : PrintRange<kJsonFormat>(p, end, s, out, indent);
}

// Prints [begin, end) in turn through a streaming block.
void PrintInOrder(const uint8_t* text, size_t begin, size_t end, State s, int mode, int indent, Out& stream) {
  PrintMode(mode, text + begin, text + end, s, stream, indent);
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
  bool known = true;
};

void ScanPiece(const uint8_t* text, size_t begin, size_t end, Scan& s) {
  // Whether the first byte is escaped: an odd run of backslashes before it (only strings hold them).
  size_t run = 0;
  while (run < begin && text[begin - 1 - run] == '\\') {
    if (++run > static_cast<size_t>(kLookBackLimit)) {
      s.known = false;
      return;
    }
  }
  uint8_t parity = 0;
  for (size_t i = begin + (run & 1); i < end; ++i) {
    const uint8_t role = kRole.of[text[i]];
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (role <= kQuote) {
      if (role == kQuote) parity ^= 1;
      continue;
    }
    if (s.cut[parity] < 0) {
      s.cut[parity] = static_cast<int64_t>(i);
      s.before[parity] = s.balance[parity];
    }
    s.balance[parity] += role == kOpenBracket ? 1 : role == kCloseBracket ? -1 : 0;
  }
  s.parity = parity;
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

}  // namespace

bool PrintInPieces(std::span<const uint8_t> document, int mode, int indent, size_t pieceBytes, int threads,
                   Sink sink, void* context) {
  const uint8_t* text = document.data();
  const size_t length = document.size();
  if (length == 0) return true;
  if (pieceBytes == 0 || threads < 1) threads = 1, pieceBytes = length;
  // Every block is taken before the first byte goes out, so a refusal leaves no partial output.
  Out stream;
  if (!stream.Init(std::min(kStreamBlock, length + 64), 0, sink, context)) return false;
  const size_t count = (length + pieceBytes - 1) / pieceBytes;
  if (count <= 1) {
    PrintInOrder(text, 0, length, State(), mode, indent, stream);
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
      PrintInOrder(text, 0, length, State(), mode, indent, stream);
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
  const size_t slots = std::min<size_t>(segments.size(), static_cast<size_t>(threads) * 4);
  std::vector<Out> outs;
  std::vector<char> done;
  try {
    outs = std::vector<Out>(slots);
    done.resize(slots);
  } catch (...) {
    return false;
  }
  const size_t first = mode == kJsonMinify ? pieceBytes + 64 : pieceBytes * 2 + 4096;
  const size_t ceiling = mode == kJsonMinify ? pieceBytes * 2 + 64 : std::max<size_t>(pieceBytes * 16, 64 << 20);
  for (Out& out : outs) {
    if (!out.Init(first, ceiling, nullptr, nullptr)) return false;
  }
  auto segmentEnd = [&](size_t j) { return j + 1 == segments.size() ? length : segments[j + 1].begin; };
  for (size_t round = 0; round < segments.size(); round += slots) {
    const size_t n = std::min(slots, segments.size() - round);
    std::atomic<size_t> take{0};
    text::RunParts(std::min<int>(threads, static_cast<int>(n)), [&](int) {
      for (size_t j; (j = take.fetch_add(1, std::memory_order_relaxed)) < n;) {
        const Segment& seg = segments[round + j];
        State state = seg.state;
        outs[j].Clear();
        done[j] = PrintMode(mode, text + seg.begin, text + segmentEnd(round + j), state, outs[j], indent);
      }
    });
    for (size_t j = 0; j < n; ++j) {
      const Segment& seg = segments[round + j];
      if (done[j]) {
        if (outs[j].Length() > 0) sink(context, outs[j].Data(), outs[j].Length());
      } else {
        PrintInOrder(text, seg.begin, segmentEnd(round + j), seg.state, mode, indent, stream);
      }
    }
  }
  return true;
}

bool Print(std::span<const uint8_t> document, int mode, int indent, Sink sink, void* context) {
  const int threads = text::WorkerCount(document.size(), kBytesPerWorker);
  if (threads <= 1) return PrintInPieces(document, mode, indent, 0, 1, sink, context);
  size_t piece = document.size() / (static_cast<size_t>(threads) * 4);
  piece = std::clamp(piece, kPieceMin, kPieceMax);
  return PrintInPieces(document, mode, indent, piece, threads, sink, context);
}

}  // namespace tools::json_print
