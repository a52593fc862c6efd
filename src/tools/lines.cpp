#include "tools/lines.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/ascii.h"
#include "text/grow_buf.h"

namespace tools {

using lines_detail::Array;
using lines_detail::PartBegin;
using lines_detail::RunParts;
using lines_detail::WorkerCount;

namespace {

constexpr std::u16string_view kNoMemory = text::kOutOfMemory;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Line ends of one part of the text, found in a first pass so that the parts can be split
// independently in the second.
struct PartScan {
  size_t begin = 0;
  size_t end = 0;
  int64_t lineFeeds = 0;
  int64_t lastLineFeed = -1;
};

inline int32_t TrimmedEnd(const uint8_t* in, int64_t start, int64_t end) {
  if (end > start && in[end - 1] == '\r') --end;
  return static_cast<int32_t>(end);
}

#if defined(__SSE2__)
// Bit i set where p[i] is LF, for 16 bytes.
inline uint32_t LineFeedMask16(const uint8_t* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
}
#endif

// Calls found(i) for every LF at i in [begin, end), in order. Lines are short on the whole, so a
// mask of 64 bytes at a time beats a memchr call per line.
template <class Found>
inline void ForEachLineFeed(const uint8_t* in, size_t begin, size_t end, const Found& found) {
  size_t i = begin;
#if defined(__SSE2__)
  for (; i + 64 <= end; i += 64) {
    uint64_t mask = uint64_t{LineFeedMask16(in + i)} | uint64_t{LineFeedMask16(in + i + 16)} << 16 |
                    uint64_t{LineFeedMask16(in + i + 32)} << 32 | uint64_t{LineFeedMask16(in + i + 48)} << 48;
    while (mask) {
      found(i + static_cast<size_t>(__builtin_ctzll(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; i < end; ++i)
    if (in[i] == '\n') found(i);
}

// Calls emit(index, start, length) for every line, possibly from several threads at once (each
// index exactly once). Answers the number of lines.
template <class Emit>
int64_t ForEachLine(std::span<const uint8_t> input, int parts, const Emit& emit,
                    const std::vector<PartScan>& scans) {
  const uint8_t* in = input.data();
  const int64_t size = static_cast<int64_t>(input.size());
  RunParts(parts, [&](int part) {
    const PartScan& scan = scans[static_cast<size_t>(part)];
    int64_t index = 0;
    int64_t previous = -1;
    for (int p = 0; p < part; ++p) {
      index += scans[static_cast<size_t>(p)].lineFeeds;
      if (scans[static_cast<size_t>(p)].lastLineFeed >= 0)
        previous = scans[static_cast<size_t>(p)].lastLineFeed;
    }
    const uint8_t* cursor = in + scan.begin;
    const uint8_t* stop = in + scan.end;
    while (cursor < stop) {
      const void* hit = std::memchr(cursor, '\n', static_cast<size_t>(stop - cursor));
      if (!hit) break;
      int64_t lf = static_cast<const uint8_t*>(hit) - in;
      int64_t start = previous + 1;
      emit(index++, static_cast<int32_t>(start), TrimmedEnd(in, start, lf) - static_cast<int32_t>(start));
      previous = lf;
      cursor = in + lf + 1;
    }
  });
  int64_t lineFeeds = 0;
  int64_t lastLineFeed = -1;
  for (const PartScan& scan : scans) {
    lineFeeds += scan.lineFeeds;
    if (scan.lastLineFeed >= 0) lastLineFeed = scan.lastLineFeed;
  }
  if (size > 0 && in[size - 1] != '\n') {
    int64_t start = lastLineFeed + 1;
    emit(lineFeeds, static_cast<int32_t>(start), TrimmedEnd(in, start, size) - static_cast<int32_t>(start));
    return lineFeeds + 1;
  }
  return lineFeeds;
}

// First pass: line feeds per part. Answers the number of lines the text holds.
int64_t ScanParts(std::span<const uint8_t> input, int parts, std::vector<PartScan>& scans) {
  scans.assign(static_cast<size_t>(parts), PartScan());
  const uint8_t* in = input.data();
  RunParts(parts, [&](int part) {
    PartScan& scan = scans[static_cast<size_t>(part)];
    scan.begin = PartBegin(input.size(), parts, part);
    scan.end = PartBegin(input.size(), parts, part + 1);
    int64_t count = 0;
    size_t i = scan.begin;
#if defined(__SSE2__)
    for (; i + 16 <= scan.end; i += 16) count += __builtin_popcount(LineFeedMask16(in + i));
#endif
    for (; i < scan.end; ++i) count += in[i] == '\n';
    scan.lineFeeds = count;
    if (count > 0) {
      size_t i = scan.end;
      while (in[i - 1] != '\n') --i;
      scan.lastLineFeed = static_cast<int64_t>(i - 1);
    }
  });
  int64_t lines = 0;
  for (const PartScan& scan : scans) lines += scan.lineFeeds;
  if (!input.empty() && input.back() != '\n') ++lines;
  return lines;
}

// The text cut at line ends into spans; empty for an empty text.
bool Split(std::span<const uint8_t> input, Array<LineSpan>& spans, int64_t& count) try {
  int parts = WorkerCount(input.size());
  std::vector<PartScan> scans;
  count = ScanParts(input, parts, scans);
  if (!spans.Allocate(static_cast<size_t>(count))) return false;
  LineSpan* out = spans.Data();
  ForEachLine(
      input, parts, [out](int64_t index, int32_t start, int32_t length) { out[index] = {start, length}; },
      scans);
  return true;
} catch (...) {  // the list of parts could not be allocated
  return false;
}

// The output staged in one reused buffer and handed on whenever the next line would not fit.
class PieceWriter {
 public:
  explicit PieceWriter(const LinesOutput& output) : output_(output) {}
  bool Open() { return block_.Allocate(kLinesOutputPiece); }
  // True once the output holds `limit` bytes or more: later lines are only counted.
  bool Full() const { return output_.limit >= 0 && written_ >= output_.limit; }
  void Line(const uint8_t* bytes, size_t length) {
    written_ += static_cast<int64_t>(length) + 2;
    uint8_t* buffer = block_.Data();
    if (length + 2 > kLinesOutputPiece - used_) {
      Flush();
      if (length + 2 > kLinesOutputPiece) {  // too long to stage: handed on as it is
        output_.piece(output_.context, bytes, length);
        output_.piece(output_.context, reinterpret_cast<const uint8_t*>("\r\n"), 2);
        return;
      }
    }
    if (length > 0) std::memcpy(buffer + used_, bytes, length);
    buffer[used_ + length] = '\r';
    buffer[used_ + length + 1] = '\n';
    used_ += length + 2;
  }
  void Flush() {
    if (used_ > 0) output_.piece(output_.context, block_.Data(), used_);
    used_ = 0;
  }
  // Hands on whole lines staged elsewhere, each ending in CR LF, cut at line ends into pieces the
  // way Line would write them; stops at the limit like Line.
  void Staged(const uint8_t* bytes, size_t size) {
    Flush();
    if (output_.limit >= 0) {
      if (written_ >= output_.limit) return;
      // The last line written is the first one reaching the limit.
      const size_t room = static_cast<size_t>(output_.limit - written_);
      if (size > room) {
        const void* lf = std::memchr(bytes + room - 1, '\n', size - (room - 1));
        if (lf) size = static_cast<size_t>(static_cast<const uint8_t*>(lf) - bytes) + 1;
      }
    }
    written_ += static_cast<int64_t>(size);
    size_t at = 0;
    while (at < size) {
      size_t cut = size - at <= kLinesOutputPiece ? size : at + kLinesOutputPiece;
      if (cut < size) {
        while (cut > at && bytes[cut - 1] != '\n') --cut;
        if (cut == at) {  // one line longer than a piece: on its own, its CR LF after it
          const auto* lf = static_cast<const uint8_t*>(std::memchr(bytes + at, '\n', size - at));
          const size_t end = static_cast<size_t>(lf - bytes);
          output_.piece(output_.context, bytes + at, end - 1 - at);
          output_.piece(output_.context, reinterpret_cast<const uint8_t*>("\r\n"), 2);
          at = end + 1;
          continue;
        }
      }
      output_.piece(output_.context, bytes + at, cut - at);
      at = cut;
    }
  }

 private:
  const LinesOutput& output_;
  platform::LargeBlock block_;
  size_t used_ = 0;
  int64_t written_ = 0;
};

// A sink that collects the pieces into one terminated block, for the whole-result forms.
struct Collected {
  text::GrowBlock block;
  static void Piece(void* context, const uint8_t* bytes, size_t count) {
    text::GrowBufAppend(static_cast<Collected*>(context)->block.buf, bytes, static_cast<int64_t>(count));
  }
  bool Finish(text::HeapBuf& out) {
    if (block.buf.failed || !block.Reserve(1)) return false;
    out = block.Finish();
    return true;
  }
};

// --- dedupe ------------------------------------------------------------------------------------
//
// One table of 32-bit entries, each the start of a kept line in its low bits and a few bits of
// the line's hash above them; the line's end is found again in the text. Nothing else grows with
// the text, and the kept lines are written as they are met, so they come out in input order.

inline uint64_t Mix(uint64_t h, uint64_t word) {
  const unsigned __int128 m = static_cast<unsigned __int128>(h ^ word) * 0x9E3779B97F4A7C15ULL;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

// Any good mix will do: the hash never shows in the output.
inline uint64_t LineHash(const uint8_t* p, size_t length, const uint8_t* limit) {
  uint64_t h = 0x243F6A8885A308D3ULL ^ length;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = Mix(h, word);
    p += 8;
    length -= 8;
  }
  if (length > 0) {
    uint64_t word = 0;
    if (limit - p >= 8) {
      std::memcpy(&word, p, 8);
      word &= ~uint64_t{0} >> (64 - 8 * length);
    } else {
      std::memcpy(&word, p, length);
    }
    h = Mix(h, word);
  }
  return Mix(h, 0x13198A2E03707344ULL);
}

class DedupeTable {
 public:
  bool Open(size_t inputSize, int64_t lines) {
    offsetBits_ = 1;
    while (offsetBits_ < 32 && (uint64_t{1} << offsetBits_) <= inputSize) ++offsetBits_;
    offsetMask_ = offsetBits_ >= 32 ? ~uint32_t{0} : (uint32_t{1} << offsetBits_) - 1;
    size_t size = 8;
    const uint64_t wanted = static_cast<uint64_t>(lines) + static_cast<uint64_t>(lines) / 2 + 1;
    if (wanted > (uint64_t{1} << 31)) return false;  // slots are 32-bit
    while (size < wanted) size <<= 1;
    if (!entries_.Allocate(size)) return false;
    std::memset(entries_.Data(), 0xFF, size * sizeof(uint32_t));
    mask_ = size - 1;
    return true;
  }
  size_t Slot(uint64_t hash) const { return static_cast<size_t>(hash) & mask_; }
  uint32_t Tag(uint64_t hash) const {
    return offsetBits_ >= 32 ? 0 : static_cast<uint32_t>(hash >> 32) & ~offsetMask_;
  }
  uint32_t* Entries() const { return entries_.Data(); }
  size_t Mask() const { return mask_; }
  uint32_t OffsetMask() const { return offsetMask_; }

 private:
  Array<uint32_t> entries_;
  size_t mask_ = 0;
  int offsetBits_ = 32;
  uint32_t offsetMask_ = ~uint32_t{0};
};

// Whether the line at `other` holds exactly the `length` bytes at `line` (no LF among them).
inline bool SameLine(const uint8_t* in, size_t size, size_t line, size_t other, size_t length) {
  if (other + length > size || std::memcmp(in + other, in + line, length) != 0) return false;
  const size_t end = other + length;
  // A kept CR before the end belongs to a line whose trimmed CR comes next.
  const bool lastIsCr = length > 0 && in[line + length - 1] == '\r';
  if (end == size || in[end] == '\n') return !lastIsCr;
  return in[end] == '\r' && (end + 1 == size || in[end + 1] == '\n');
}

// One line of a slice after its probe: the table slot that holds it, and whether it is the
// first of its kind.
struct Probed {
  int32_t start;
  int32_t length;
  uint32_t slot;
  uint32_t first;
};

constexpr uint32_t kEmpty = ~uint32_t{0};

// Probes every line of [begin, end) (whole lines): with insert, a line not in the table yet is
// added, and an equal line with a smaller start replaces the one held, since slices are probed at
// the same time; otherwise the slot of the equal line is only looked up. Table and text are
// fetched a few lines ahead, since nearly every probe misses the cache.
void ProbeSlice(std::span<const uint8_t> input, const DedupeTable& table, size_t begin, size_t end,
                bool insert, std::vector<Probed>& probed) {
  probed.clear();
  constexpr size_t kAhead = 16;
  Probed ring[kAhead];
  uint32_t tags[kAhead];
  const uint8_t* in = input.data();
  const size_t size = input.size();
  const uint8_t* limit = in + size;
  uint32_t* entries = table.Entries();
  const size_t mask = table.Mask();
  const uint32_t offsetMask = table.OffsetMask();
  auto probe = [&](Probed line, uint32_t tag) {
    size_t s = line.slot;
    const uint32_t mine = tag | static_cast<uint32_t>(line.start);
    for (;;) {
      uint32_t e = __atomic_load_n(entries + s, __ATOMIC_RELAXED);
      if (e == kEmpty) {
        if (!insert) break;  // cannot happen: every line was inserted before
        if (__atomic_compare_exchange_n(entries + s, &e, mine, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
          break;
        // Another slice took the slot first: look at what it holds.
      }
      if ((e & ~offsetMask) == tag &&
          SameLine(in, size, static_cast<size_t>(line.start), e & offsetMask, static_cast<size_t>(line.length))) {
        while (insert && (e & offsetMask) > static_cast<uint32_t>(line.start) &&
               !__atomic_compare_exchange_n(entries + s, &e, mine, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
        }
        break;
      }
      s = (s + 1) & mask;
    }
    line.slot = static_cast<uint32_t>(s);
    // With insert, whether the slot was left holding this line: an equal line of an earlier slice
    // probed at the same time may still replace it.
    line.first = (__atomic_load_n(entries + s, __ATOMIC_RELAXED) & offsetMask) == static_cast<uint32_t>(line.start);
    probed.push_back(line);
  };
  size_t queued = 0;
  size_t at = begin;
  auto line = [&](size_t stop) {
    const int32_t start = static_cast<int32_t>(at);
    const int32_t length = TrimmedEnd(in, static_cast<int64_t>(at), static_cast<int64_t>(stop)) - start;
    at = stop + 1;
    const uint64_t hash = LineHash(in + start, static_cast<size_t>(length), limit);
    const size_t k = queued % kAhead;
    if (queued >= kAhead) probe(ring[k], tags[k]);
    ring[k] = {start, length, static_cast<uint32_t>(table.Slot(hash)), 0};
    tags[k] = table.Tag(hash);
    __builtin_prefetch(entries + ring[k].slot);
    if (queued >= kAhead / 2) {
      // Other slices insert at the same time: an atomic read, if only for a fetch hint.
      const uint32_t e = __atomic_load_n(entries + ring[(queued - kAhead / 2) % kAhead].slot, __ATOMIC_RELAXED);
      if (e != kEmpty) __builtin_prefetch(in + (e & offsetMask));
    }
    ++queued;
  };
  ForEachLineFeed(in, begin, end, line);
  if (at < end) line(end);  // the text's last line, without LF
  for (size_t i = queued > kAhead ? queued - kAhead : 0; i < queued; ++i)
    probe(ring[i % kAhead], tags[i % kAhead]);
}

// Walks the text in rounds of one slice per worker, probing the slices at once, and calls
// emit(probed) for each slice in input order once its lines know whether they come first.
template <class Emit>
void ProbeRounds(std::span<const uint8_t> input, const DedupeTable& table, bool insert,
                 const Emit& emit) {
  const int workers = WorkerCount(input.size());
  constexpr size_t kSlice = size_t{1} << 20;
  std::vector<Probed> probed[lines_detail::kMaxWorkers];
  for (int w = 0; w < workers; ++w) probed[w].reserve(kSlice / 16);
  const uint8_t* in = input.data();
  const size_t size = input.size();
  size_t at = 0;
  const uint32_t offsetMask = table.OffsetMask();
  while (at < size) {
    size_t bounds[lines_detail::kMaxWorkers + 1];
    int parts = 0;
    bounds[0] = at;
    while (parts < workers && bounds[parts] < size) {
      size_t cut = bounds[parts] + kSlice;
      if (cut >= size) {
        cut = size;
      } else {
        const void* lf = std::memchr(in + cut, '\n', size - cut);
        cut = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - in) + 1 : size;
      }
      bounds[++parts] = cut;
    }
    RunParts(parts, [&](int part) {
      ProbeSlice(input, table, bounds[part], bounds[part + 1], insert, probed[part]);
    });
    if (insert && parts > 1) {
      // The round's inserts are done: a line is first when its slot still holds its own start
      // (later rounds only bring larger starts). Only a line that took its slot can have lost it,
      // and only to an earlier slice, so the first slice's answers already stand.
      uint32_t* entries = table.Entries();
      RunParts(parts - 1, [&](int part) {
        for (Probed& line : probed[part + 1])
          if (line.first) line.first = (entries[line.slot] & offsetMask) == static_cast<uint32_t>(line.start);
      });
    }
    for (int part = 0; part < parts; ++part) emit(probed[part]);
    at = bounds[parts];
  }
}

// --- sorting -----------------------------------------------------------------------------------
//
// Each line carries a 64-bit key for seven of its bytes from some depth on (0, 7, 14, ...): the
// bytes with their sign bit flipped (so unsigned order is signed-byte order), A-Z folded when
// asked, bytes past the end as 0, and in the low byte the number of bytes left, at most 8. Keys
// compare like the lines: a shorter line that is a prefix of a longer one has the smaller count.
// Equal keys with a count below 8 mean equal lines; with 8 the lines agree on seven bytes and the
// next seven decide. Sorting by (key, input position) and refining runs of equal keys at the next
// depth therefore yields exactly the stable order, with integer comparisons only.

struct SortRecord {
  uint64_t key;
  int32_t start;
  int32_t length;
};

inline uint64_t LoadBigEndian(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return word;
#else
  return __builtin_bswap64(word);
#endif
}

// A-Z to a-z in all eight bytes at once; other bytes, 0x80 and up included, stay as they are.
inline uint64_t FoldWord(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  uint64_t low = word & ~kHighBits;
  uint64_t atLeastA = (low + (0x80 - 'A') * kOnes) & kHighBits;
  uint64_t aboveZ = (low + (0x80 - 'Z' - 1) * kOnes) & kHighBits;
  uint64_t upper = atLeastA & ~aboveZ & ~word & kHighBits;
  return word | (upper >> 2);
}

constexpr int32_t kKeyBytes = 7;
constexpr size_t kShortRun = 16;
constexpr uint64_t kMoreFollows = 8;

template <bool kFold, bool kDescending>
inline uint64_t KeyAt(const uint8_t* in, const SortRecord& record, int32_t depth,
                      const uint8_t* limit) {
  int32_t left = record.length - depth;
  uint64_t raw = 0;
  if (left > 0) {
    const uint8_t* p = in + record.start + depth;
    int32_t take = left < kKeyBytes ? left : kKeyBytes;
    uint64_t word = 0;
    if (limit - p >= 8) {
      word = LoadBigEndian(p);
    } else {
      for (int32_t i = 0; i < take; ++i) word |= uint64_t{p[i]} << (56 - 8 * i);
    }
    uint64_t mask = ~uint64_t{0} << (64 - 8 * take);
    word &= mask;
    if (kFold) word = FoldWord(word);
    raw = (word ^ (kHighBits & mask)) | static_cast<uint64_t>(left < 8 ? left : 8);
  }
  return kDescending ? ~raw : raw;
}

struct ByKeyThenPosition {
  bool operator()(const SortRecord& a, const SortRecord& b) const {
    return a.key != b.key ? a.key < b.key : a.start < b.start;
  }
};
constexpr ByKeyThenPosition KeyThenPosition;

inline uint8_t FoldByte(uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b; }

// Line order from byte `from` on (the bytes before are equal): signed bytes, the shorter line
// first when it is a prefix of the other.
template <bool kFold>
int CompareFrom(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength, int32_t from) {
  int32_t common = aLength < bLength ? aLength : bLength;
  int32_t i = from;
  for (; i + 8 <= common; i += 8) {
    uint64_t x = LoadBigEndian(a + i);
    uint64_t y = LoadBigEndian(b + i);
    if (kFold) {
      x = FoldWord(x);
      y = FoldWord(y);
    }
    if (x != y) return (x ^ kHighBits) < (y ^ kHighBits) ? -1 : 1;
  }
  for (; i < common; ++i) {
    int8_t x = static_cast<int8_t>(kFold ? FoldByte(a[i]) : a[i]);
    int8_t y = static_cast<int8_t>(kFold ? FoldByte(b[i]) : b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// A short run is cheaper to order by whole comparisons, whose lines then stay in the cache, than
// by fetching every line again at each depth. Insertion keeps equal lines in position order.
template <bool kFold, bool kDescending>
void InsertionSortFrom(const uint8_t* in, SortRecord* records, size_t count, int32_t depth) {
  for (size_t i = 1; i < count; ++i) {
    SortRecord moving = records[i];
    size_t j = i;
    while (j > 0) {
      const SortRecord& before = records[j - 1];
      int c = CompareFrom<kFold>(in + before.start, before.length, in + moving.start,
                                 moving.length, depth);
      if (kDescending ? c >= 0 : c <= 0) break;
      records[j] = before;
      --j;
    }
    records[j] = moving;
  }
}

// Orders every run of equal keys that still has bytes to compare by the keys of the next depths.
// Runs never cross the range, so ranges cut at key changes can be refined at the same time.
template <bool kFold, bool kDescending>
bool RefineRange(const uint8_t* in, const uint8_t* limit, SortRecord* records, size_t count,
                 int32_t depth) try {
  constexpr uint64_t kContinue = kDescending ? ~kMoreFollows & 0xFF : kMoreFollows;
  struct Run {
    size_t begin;
    size_t end;
    int32_t depth;
  };
  std::vector<Run> pending;
  auto queueRuns = [&](size_t begin, size_t end, int32_t depth) {
    size_t i = begin;
    while (i < end) {
      size_t j = i + 1;
      while (j < end && records[j].key == records[i].key) ++j;
      if (j - i > 1 && (records[i].key & 0xFF) == kContinue) pending.push_back({i, j, depth});
      i = j;
    }
  };
  queueRuns(0, count, depth + kKeyBytes);
  while (!pending.empty()) {
    Run run = pending.back();
    pending.pop_back();
    if (run.end - run.begin <= kShortRun) {
      InsertionSortFrom<kFold, kDescending>(in, records + run.begin, run.end - run.begin,
                                            run.depth);
      continue;
    }
    for (size_t i = run.begin; i < run.end; ++i)
      records[i].key = KeyAt<kFold, kDescending>(in, records[i], run.depth, limit);
    std::sort(records + run.begin, records + run.end, KeyThenPosition);
    queueRuns(run.begin, run.end, run.depth + kKeyBytes);
  }
  return true;
} catch (...) {  // the list of pending runs could not grow
  return false;
}

// Sorts records[0, n), keyed at `depth` (the lines agree on the bytes before it): by key, then
// runs of equal keys refined.
template <bool kFold, bool kDescending>
bool SortRecords(const uint8_t* in, const uint8_t* limit, SortRecord* records, size_t n, int32_t depth) {
  std::sort(records, records + n, KeyThenPosition);
  return RefineRange<kFold, kDescending>(in, limit, records, n, depth);
}

// Writes sorted records, fetching the lines a few ahead.
void WriteRecords(const uint8_t* in, const SortRecord* sorted, size_t count, PieceWriter& writer) {
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count && !writer.Full(); ++i) {
    if (i + kAhead < count) __builtin_prefetch(in + sorted[i + kAhead].start);
    writer.Line(in + sorted[i].start, static_cast<size_t>(sorted[i].length));
  }
}

// A text of few lines: every line in one array of records, sorted and written.
template <bool kFold, bool kDescending>
bool SortAllAndWrite(std::span<const uint8_t> input, PieceWriter& writer, const LinesOutput& output,
                     int64_t& count) {
  int workers = WorkerCount(input.size());
  std::vector<PartScan> scans;
  count = ScanParts(input, workers, scans);
  Array<SortRecord> records;
  if (!records.Allocate(static_cast<size_t>(count))) return false;
  SortRecord* out = records.Data();
  const uint8_t* in = input.data();
  const uint8_t* limit = in + input.size();
  ForEachLine(
      input, workers,
      [=](int64_t index, int32_t start, int32_t length) {
        SortRecord record{0, start, length};
        record.key = KeyAt<kFold, kDescending>(in, record, 0, limit);
        out[index] = record;
      },
      scans);
  const size_t n = static_cast<size_t>(count);
  if (!SortRecords<kFold, kDescending>(in, limit, records.Data(), n, 0)) return false;
  if (output.start) output.start(output.context, static_cast<int32_t>(count));
  WriteRecords(in, records.Data(), n, writer);
  return true;
}

// --- sorting in buckets --------------------------------------------------------------------------
//
// A large text is sorted bucket by bucket, a bucket holding the lines that begin with the same two
// bytes (or end before). Two passes over the text count the lines and output bytes of every
// bucket and place each line's start (32 bits) in its bucket, in input order. Runs of whole
// buckets are then sorted by the workers at once, each bucket in a small array of records that
// stays in the cache with a copy of its lines, and copied straight into a reused staging block in
// output order; a bucket too large for that is split again by later bytes first. Working memory
// is four bytes a line beside blocks of bounded size.

constexpr uint32_t kBuckets = 257 * 257;
// Most lines, and output bytes, of a bucket sorted by one worker.
constexpr size_t kLeafLines = size_t{1} << 16;
constexpr size_t kLeafBytes = size_t{1} << 21;

// The bucket of a line: its first two bytes as they compare (signed, A-Z folded when asked), each
// as 1 .. 256, 0 past the end, so that bucket order never contradicts line order and lines of one
// bucket agree on their first two bytes.
template <bool kFold, bool kDescending>
inline uint32_t BucketOf(const uint8_t* line, int32_t length) {
  auto symbol = [](uint8_t b) { return static_cast<uint32_t>((kFold ? FoldByte(b) : b) ^ 0x80) + 1; };
  const uint32_t code = (length > 0 ? symbol(line[0]) * 257 : 0) + (length > 1 ? symbol(line[1]) : 0);
  return kDescending ? kBuckets - 1 - code : code;
}

// Calls line(start, length) for every line whose LF lies in [begin, end), and with `last` also
// for a final line without one.
template <class Line>
void LinesOfPart(std::span<const uint8_t> input, size_t begin, size_t end, bool last, const Line& line) {
  const uint8_t* in = input.data();
  const size_t size = input.size();
  size_t start = begin;
  while (start > 0 && in[start - 1] != '\n') --start;
  ForEachLineFeed(in, begin, end, [&](size_t lf) {
    line(start, TrimmedEnd(in, static_cast<int64_t>(start), static_cast<int64_t>(lf)) - static_cast<int32_t>(start));
    start = lf + 1;
  });
  if (last && start < size)
    line(start, TrimmedEnd(in, static_cast<int64_t>(start), static_cast<int64_t>(size)) - static_cast<int32_t>(start));
}

// The line that starts at `start`, its end found again.
inline int32_t LengthFrom(const uint8_t* in, size_t size, uint32_t start) {
  size_t end = start;
#if defined(__SSE2__)
  for (; end + 16 <= size; end += 16) {
    if (const uint32_t mask = LineFeedMask16(in + end))
      return TrimmedEnd(in, start, static_cast<int64_t>(end + static_cast<size_t>(__builtin_ctz(mask)))) -
             static_cast<int32_t>(start);
  }
#endif
  const void* lf = std::memchr(in + end, '\n', size - end);
  const int64_t stop = lf ? static_cast<const uint8_t*>(lf) - in : static_cast<int64_t>(size);
  return TrimmedEnd(in, start, stop) - static_cast<int32_t>(start);
}

// The lines whose starts are given, copied one after another into `text` (a bucket's lines lie
// all over the input, so that one visit to each line serves the sort and the output), with their
// records there, keyed from byte `depth` on (the lines agree on the bytes before).
template <bool kFold, bool kDescending>
void GatherRecords(const uint8_t* in, size_t size, const uint32_t* starts, size_t count, int32_t depth,
                   uint8_t* text, SortRecord* records) {
  constexpr size_t kAhead = 16;
  const uint8_t* limit = in + size;
  int32_t used = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(in + starts[i + kAhead]);
    SortRecord record{0, static_cast<int32_t>(starts[i]), LengthFrom(in, size, starts[i])};
    record.key = KeyAt<kFold, kDescending>(in, record, depth, limit);
    std::memcpy(text + used, in + record.start, static_cast<size_t>(record.length));
    record.start = used;
    used += record.length;
    records[i] = record;
  }
}

// Records for the lines whose starts are given, keyed from byte `depth` on, the text fetched a few
// lines ahead.
template <bool kFold, bool kDescending>
void BuildRecords(const uint8_t* in, size_t size, const uint32_t* starts, size_t count, int32_t depth,
                  SortRecord* records) {
  constexpr size_t kAhead = 16;
  const uint8_t* limit = in + size;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(in + starts[i + kAhead]);
    SortRecord record{0, static_cast<int32_t>(starts[i]), LengthFrom(in, size, starts[i])};
    record.key = KeyAt<kFold, kDescending>(in, record, depth, limit);
    records[i] = record;
  }
}

// Orders the records of one bucket, built in position order, by (key, position): a stable radix
// sort over the key's bytes, least significant first, skipping bytes that all keys share.
void RadixSortByKey(SortRecord* records, SortRecord* scratch, size_t count) {
  if (count < 256) {
    std::sort(records, records + count, KeyThenPosition);
    return;
  }
  uint32_t histogram[8][256] = {};
  for (size_t i = 0; i < count; ++i) {
    const uint64_t key = records[i].key;
    for (int b = 0; b < 8; ++b) ++histogram[b][(key >> (8 * b)) & 0xFF];
  }
  SortRecord* from = records;
  SortRecord* to = scratch;
  for (int b = 0; b < 8; ++b) {
    uint32_t* counts = histogram[b];
    if (counts[(from[0].key >> (8 * b)) & 0xFF] == count) continue;  // one value: order kept
    uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      const uint32_t here = counts[v];
      counts[v] = sum;
      sum += here;
    }
    for (size_t i = 0; i < count; ++i) to[counts[(from[i].key >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != records) std::memcpy(records, from, count * sizeof(SortRecord));
}

// A run of lines in the array of starts that is sorted and written as one piece, in output order.
struct Leaf {
  enum Kind : uint8_t { kSorted, kLongLines, kEqual };
  uint32_t begin;
  uint32_t count;
  int32_t depth;  // the lines agree on their bytes before it
  Kind kind;
  uint64_t bytes;  // of output
  uint64_t out;    // output bytes before the leaf
};

// Cuts buckets into leaves: one of at most kLeafLines lines whose output fits a worker's block is
// sorted by one worker in the cache; one with more lines is split again by its next two bytes
// (stably, through `spare`), until its lines are all equal; one of few but long lines is sorted
// where it lies. Splitting works from a list of pending pieces, not by recursion, since shared
// prefixes can be long.
template <bool kFold, bool kDescending>
struct LeafPlanner {
  const uint8_t* in;
  size_t size;
  uint32_t* starts;
  uint32_t* spare;
  int workers;
  uint64_t stageBytes;
  std::vector<Leaf>& leaves;
  uint64_t out = 0;
  Array<uint32_t> counts;  // per part and bucket: lines, then where they go
  Array<uint32_t> bytes;   // per part and bucket: line bytes

  void Add(uint32_t begin, size_t count, uint64_t leafBytes, int32_t depth, Leaf::Kind kind) {
    leaves.push_back(Leaf{begin, static_cast<uint32_t>(count), depth, kind, leafBytes, out});
    out += leafBytes;
  }

  bool Plan(uint32_t begin, size_t count, uint64_t leafBytes, int32_t depth) {
    struct Piece {
      uint32_t begin;
      uint32_t count;
      uint64_t bytes;
      int32_t depth;
    };
    std::vector<Piece> pending{{begin, static_cast<uint32_t>(count), leafBytes, depth}};
    while (!pending.empty()) {
      const Piece piece = pending.back();
      pending.pop_back();
      if (piece.depth < 0) {
        Add(piece.begin, piece.count, piece.bytes, 0, Leaf::kEqual);
        continue;
      }
      if (piece.count <= kLeafLines) {
        const bool fits = piece.bytes <= std::min<uint64_t>(kLeafBytes, stageBytes);
        Add(piece.begin, piece.count, piece.bytes, piece.depth, fits ? Leaf::kSorted : Leaf::kLongLines);
        continue;
      }
      if (!Split(piece.begin, piece.count, piece.depth, pending)) return false;
    }
    return true;
  }

  // Splits starts[begin, begin + count) by the two bytes at `depth`; the pieces go on `pending`
  // last one first, so that they are taken in order.
  // The number of bytes from `depth` on that all the lines share (as they compare).
  int32_t SharedBytes(const uint32_t* from, size_t count, int32_t depth, int parts) const {
    const uint8_t* head = in + from[0];
    const int32_t headLength = LengthFrom(in, size, from[0]);
    int32_t shared[lines_detail::kMaxWorkers];
    RunParts(parts, [&](int part) {
      int32_t most = headLength > depth ? headLength - depth : 0;
      const size_t end = PartBegin(count, parts, part + 1);
      for (size_t i = PartBegin(count, parts, part); i < end && most > 0; ++i) {
        const uint8_t* line = in + from[i];
        const int32_t length = LengthFrom(in, size, from[i]);
        int32_t k = 0;
        const int32_t reach = std::min(most, length - depth);
        for (; k < reach; ++k) {
          const uint8_t a = line[depth + k];
          const uint8_t b = head[depth + k];
          if (kFold ? FoldByte(a) != FoldByte(b) : a != b) break;
        }
        most = std::max(k, 0);
      }
      shared[part] = most;
    });
    int32_t most = shared[0];
    for (int part = 1; part < parts; ++part) most = std::min(most, shared[part]);
    return most;
  }

  template <class Pending>
  bool Split(uint32_t begin, size_t count, int32_t depth, Pending& pending) {
    const int parts = count < 65536 ? 1 : workers;
    // Bytes every line shares are passed over at once (a long common prefix, such as a date,
    // would otherwise take a round per two bytes).
    depth += SharedBytes(starts + begin, count, depth, parts);
    const size_t cells = static_cast<size_t>(parts) * kBuckets;
    if (counts.Count() < cells && (!counts.Allocate(cells) || !bytes.Allocate(cells))) return false;
    std::memset(counts.Data(), 0, cells * sizeof(uint32_t));
    std::memset(bytes.Data(), 0, cells * sizeof(uint32_t));
    uint32_t* from = starts + begin;
    RunParts(parts, [&](int part) {
      uint32_t* c = counts.Data() + static_cast<size_t>(part) * kBuckets;
      uint32_t* b = bytes.Data() + static_cast<size_t>(part) * kBuckets;
      const size_t end = PartBegin(count, parts, part + 1);
      for (size_t i = PartBegin(count, parts, part); i < end; ++i) {
        const int32_t length = LengthFrom(in, size, from[i]);
        const int32_t left = length > depth ? length - depth : 0;
        const uint32_t bucket = BucketOf<kFold, kDescending>(in + from[i] + (left > 0 ? depth : 0), left);
        ++c[bucket];
        b[bucket] += static_cast<uint32_t>(length);
      }
    });
    constexpr uint32_t kEnded = kDescending ? kBuckets - 1 : 0;  // lines with no byte at depth
    struct Part {
      uint32_t bucket;
      uint32_t count;
      uint64_t bytes;
    };
    std::vector<Part> found;
    uint32_t placed = 0;
    for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
      uint32_t lines = 0;
      uint64_t lineBytes = 0;
      for (int part = 0; part < parts; ++part) {
        uint32_t& c = counts[static_cast<size_t>(part) * kBuckets + bucket];
        const uint32_t here = c;
        c = placed;
        placed += here;
        lines += here;
        lineBytes += bytes[static_cast<size_t>(part) * kBuckets + bucket];
      }
      if (lines > 0) found.push_back({bucket, lines, lineBytes + 2 * uint64_t{lines}});
    }
    if (found.size() == 1 && found[0].bucket == kEnded) {  // every line ends before depth: all equal
      Add(begin, count, found[0].bytes, depth, Leaf::kEqual);
      return true;
    }
    if (found.size() > 1) {  // placed stably through the spare array
      RunParts(parts, [&](int part) {
        uint32_t* next = counts.Data() + static_cast<size_t>(part) * kBuckets;
        const size_t end = PartBegin(count, parts, part + 1);
        for (size_t i = PartBegin(count, parts, part); i < end; ++i) {
          const int32_t length = LengthFrom(in, size, from[i]);
          const int32_t left = length > depth ? length - depth : 0;
          spare[next[BucketOf<kFold, kDescending>(in + from[i] + (left > 0 ? depth : 0), left)]++] = from[i];
        }
      });
      std::memcpy(from, spare, count * sizeof(uint32_t));
    }
    uint32_t at = begin + static_cast<uint32_t>(count);
    for (size_t k = found.size(); k-- > 0;) {
      at -= found[k].count;
      // Lines that end before depth are equal; the others agree on two bytes more.
      if (found[k].bucket == kEnded) {
        pending.push_back({at, found[k].count, found[k].bytes, -1});
      } else {
        pending.push_back({at, found[k].count, found[k].bytes, depth + 2});
      }
    }
    return true;
  }
};

template <bool kFold, bool kDescending>
bool SortBucketsAndWrite(std::span<const uint8_t> input, PieceWriter& writer, const LinesOutput& output,
                         int64_t& count) {
  const int workers = WorkerCount(input.size());
  const uint8_t* in = input.data();
  const size_t size = input.size();
  const uint8_t* limit = in + size;
  // Counts per part and bucket (then where each part's lines of a bucket go), and line bytes per
  // part and bucket (less than 2^31 in all).
  Array<uint32_t> counts;
  Array<uint32_t> bytes;
  const size_t cells = static_cast<size_t>(workers) * kBuckets;
  if (!counts.Allocate(cells) || !bytes.Allocate(cells)) return false;
  std::memset(counts.Data(), 0, cells * sizeof(uint32_t));
  std::memset(bytes.Data(), 0, cells * sizeof(uint32_t));
  auto partBegin = [&](int part) { return PartBegin(size, workers, part); };
  RunParts(workers, [&](int part) {
    uint32_t* c = counts.Data() + static_cast<size_t>(part) * kBuckets;
    uint32_t* b = bytes.Data() + static_cast<size_t>(part) * kBuckets;
    LinesOfPart(input, partBegin(part), partBegin(part + 1), part == workers - 1,
                [&](size_t start, int32_t length) {
                  const uint32_t bucket = BucketOf<kFold, kDescending>(in + start, length);
                  ++c[bucket];
                  b[bucket] += static_cast<uint32_t>(length);
                });
  });
  // Bucket starts in the array of line starts, and output bytes before each bucket.
  Array<uint32_t> bucketBegin;
  Array<uint64_t> outBeforeArray;
  if (!bucketBegin.Allocate(kBuckets + 1) || !outBeforeArray.Allocate(kBuckets + 1)) return false;
  uint64_t* outBefore = outBeforeArray.Data();
  {
    uint64_t lines = 0;
    uint64_t total = 0;
    for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
      bucketBegin[bucket] = static_cast<uint32_t>(lines);
      const uint64_t before = lines;
      uint64_t bucketBytes = 0;
      for (int part = 0; part < workers; ++part) {
        uint32_t& c = counts[static_cast<size_t>(part) * kBuckets + bucket];
        const uint32_t here = c;
        c = static_cast<uint32_t>(lines);  // where this part's lines of the bucket go
        lines += here;
        bucketBytes += bytes[static_cast<size_t>(part) * kBuckets + bucket];
      }
      outBefore[bucket] = total;
      total += bucketBytes + 2 * (lines - before);
    }
    bucketBegin[kBuckets] = static_cast<uint32_t>(lines);
    outBefore[kBuckets] = total;
    count = static_cast<int64_t>(lines);
  }
  bytes.Reset();
  Array<uint32_t> starts;
  if (!starts.Allocate(static_cast<size_t>(count))) return false;
  RunParts(workers, [&](int part) {
    uint32_t* next = counts.Data() + static_cast<size_t>(part) * kBuckets;
    uint32_t* out = starts.Data();
    LinesOfPart(input, partBegin(part), partBegin(part + 1), part == workers - 1,
                [&](size_t start, int32_t length) {
                  out[next[BucketOf<kFold, kDescending>(in + start, length)]++] = static_cast<uint32_t>(start);
                });
  });
  counts.Reset();

  // The staging block holds a sixty-fourth of the output, at least 1 MiB.
  const uint64_t totalBytes = outBefore[kBuckets];
  const uint64_t stageBytes = std::min<uint64_t>(totalBytes, std::max<uint64_t>(totalBytes / 64, uint64_t{1} << 20));
  std::vector<Leaf> leaves;
  Array<uint32_t> spare;
  {
    size_t most = 0;  // lines of the largest bucket to split
    for (uint32_t bucket = 0; bucket < kBuckets; ++bucket)
      most = std::max<size_t>(most, size_t{bucketBegin[bucket + 1]} - bucketBegin[bucket]);
    if (most > kLeafLines && !spare.Allocate(most)) return false;
  }
  LeafPlanner<kFold, kDescending> planner{in, size, starts.Data(), spare.Data(), workers, stageBytes, leaves, 0, {}, {}};
  for (uint32_t bucket = 0; bucket < kBuckets; ++bucket) {
    const size_t m = size_t{bucketBegin[bucket + 1]} - bucketBegin[bucket];
    if (m > 0 && !planner.Plan(bucketBegin[bucket], m, outBefore[bucket + 1] - outBefore[bucket], 2)) return false;
  }
  spare.Reset();
  bucketBegin.Reset();
  outBeforeArray.Reset();

  size_t leafLines = 0;  // lines and output bytes of the largest leaf sorted by one worker
  size_t leafBytes = 0;
  size_t longest = 0;  // lines of the largest leaf of long lines
  for (const Leaf& leaf : leaves) {
    if (leaf.kind == Leaf::kSorted) {
      leafLines = std::max<size_t>(leafLines, leaf.count);
      leafBytes = std::max<size_t>(leafBytes, static_cast<size_t>(leaf.bytes));
    } else if (leaf.kind == Leaf::kLongLines) {
      longest = std::max<size_t>(longest, leaf.count);
    }
  }
  // Each worker sorting leaves holds blocks of a few megabytes; past six they cost more memory
  // than they save time.
  const int sorters = std::min(workers, 6);
  // Everything is allocated before the first byte goes out.
  Array<uint8_t> stage;
  Array<SortRecord> leafRecords;
  Array<uint8_t> leafText;
  Array<SortRecord> large;
  if (!stage.Allocate(static_cast<size_t>(stageBytes)) ||
      !leafRecords.Allocate(2 * static_cast<size_t>(sorters) * leafLines) ||
      !leafText.Allocate(static_cast<size_t>(sorters) * leafBytes) || !large.Allocate(longest))
    return false;
  if (output.start) output.start(output.context, static_cast<int32_t>(count));

  bool failed = false;
  size_t at = 0;
  while (at < leaves.size() && !writer.Full() && !failed) {
    const Leaf& first = leaves[at];
    const uint32_t* from = starts.Data() + first.begin;
    if (first.kind == Leaf::kEqual) {  // equal lines, in input order
      for (uint32_t i = 0; i < first.count && !writer.Full(); ++i)
        writer.Line(in + from[i], static_cast<size_t>(LengthFrom(in, size, from[i])));
      ++at;
      continue;
    }
    if (first.kind == Leaf::kLongLines) {
      BuildRecords<kFold, kDescending>(in, size, from, first.count, first.depth, large.Data());
      failed = !SortRecords<kFold, kDescending>(in, limit, large.Data(), first.count, first.depth);
      if (!failed) WriteRecords(in, large.Data(), first.count, writer);
      ++at;
      continue;
    }
    // A run of leaves whose output fits the staging block, sorted by the workers at once.
    size_t end = at;
    while (end < leaves.size() && leaves[end].kind == Leaf::kSorted &&
           leaves[end].out + leaves[end].bytes - first.out <= stageBytes)
      ++end;
    std::atomic<size_t> next{at};
    std::atomic<bool> refused{false};
    RunParts(sorters, [&](int part) {
      SortRecord* records = leafRecords.Data() + 2 * static_cast<size_t>(part) * leafLines;
      uint8_t* text = leafText.Data() + static_cast<size_t>(part) * leafBytes;
      for (;;) {
        const size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= end) break;
        const Leaf& leaf = leaves[i];
        const size_t m = leaf.count;
        GatherRecords<kFold, kDescending>(in, size, starts.Data() + leaf.begin, m, leaf.depth, text, records);
        RadixSortByKey(records, records + leafLines, m);
        const uint8_t* textEnd = text + (leaf.bytes - 2 * m);
        if (!RefineRange<kFold, kDescending>(text, textEnd, records, m, leaf.depth)) {
          refused.store(true, std::memory_order_relaxed);
          break;
        }
        uint8_t* out = stage.Data() + (leaf.out - first.out);
        for (size_t k = 0; k < m; ++k) {
          const size_t length = static_cast<size_t>(records[k].length);
          std::memcpy(out, text + records[k].start, length);
          out[length] = '\r';
          out[length + 1] = '\n';
          out += length + 2;
        }
      }
    });
    failed = refused.load();
    if (!failed) writer.Staged(stage.Data(), static_cast<size_t>(leaves[end - 1].out + leaves[end - 1].bytes - first.out));
    at = end;
  }
  return !failed;
}

// Sorts the lines and writes them; count is the number of lines.
template <bool kFold, bool kDescending>
bool SortAndWrite(std::span<const uint8_t> input, PieceWriter& writer, const LinesOutput& output,
                  int64_t& count) {
  // Few lines fit one small array of records; so does a text of less than a megabyte.
  if (input.size() < kLeafLines * 16)
    return SortAllAndWrite<kFold, kDescending>(input, writer, output, count);
  return SortBucketsAndWrite<kFold, kDescending>(input, writer, output, count);
}

}  // namespace

bool SplitLines(std::span<const uint8_t> input, LineList& lines, text::ErrBuf err) {
  lines.spans.Reset();
  lines.count = 0;
  err.Clear();
  int64_t count = 0;
  if (input.size() > INT32_MAX || !Split(input, lines.spans, count)) {
    lines.spans.Reset();
    err.Set(kNoMemory);
    return false;
  }
  lines.count = static_cast<int32_t>(count);
  return true;
}

bool LinesDedupeTo(std::span<const uint8_t> input, const LinesOutput& output, int32_t& lineCount,
                   text::ErrBuf err) try {
  lineCount = 0;
  err.Clear();
  PieceWriter writer(output);
  DedupeTable table;
  int64_t count = 0;
  bool ok = input.size() <= INT32_MAX && writer.Open();
  if (ok && !input.empty()) {
    std::vector<PartScan> scans;
    count = ScanParts(input, WorkerCount(input.size()), scans);
    ok = table.Open(input.size(), count);
  }
  if (!ok) {
    err.Set(kNoMemory);
    return false;
  }
  const uint8_t* in = input.data();
  int64_t kept = 0;
  if (output.start) {
    // The count goes first: one pass fills the table, the next writes every line that is the
    // one its entry names.
    ProbeRounds(input, table, true, [&](const std::vector<Probed>& lines) {
      for (const Probed& line : lines) kept += line.first;
    });
    output.start(output.context, static_cast<int32_t>(kept));
    ProbeRounds(input, table, false, [&](const std::vector<Probed>& lines) {
      for (const Probed& line : lines)
        if (line.first && !writer.Full()) writer.Line(in + line.start, static_cast<size_t>(line.length));
    });
  } else {
    ProbeRounds(input, table, true, [&](const std::vector<Probed>& lines) {
      for (const Probed& line : lines) {
        if (!line.first) continue;
        ++kept;
        if (!writer.Full()) writer.Line(in + line.start, static_cast<size_t>(line.length));
      }
    });
  }
  writer.Flush();
  lineCount = static_cast<int32_t>(kept);
  return true;
} catch (...) {  // the list of parts could not be allocated
  err.Set(kNoMemory);
  return false;
}

namespace {

// The page's and the tests' form of a streaming run: its output collected into one result block.
template <typename Run>
bool CollectLines(text::HeapBuf& out, int32_t& lineCount, text::ErrBuf err, int64_t outputLimit, Run run) {
  out.Reset();
  Collected collected;
  LinesOutput output;
  output.piece = &Collected::Piece;
  output.context = &collected;
  output.limit = outputLimit;
  if (!collected.block.Start(256) || !run(output) || !collected.Finish(out)) {
    lineCount = 0;
    err.Set(kNoMemory);
    return false;
  }
  return true;
}

}  // namespace

bool LinesDedupe(std::span<const uint8_t> input, text::HeapBuf& out, int32_t& lineCount,
                 text::ErrBuf err, int64_t outputLimit) {
  return CollectLines(out, lineCount, err, outputLimit,
                      [&](const LinesOutput& output) { return LinesDedupeTo(input, output, lineCount, err); });
}

bool LinesSortTo(std::span<const uint8_t> input, bool ignoreCase, bool descending,
                 const LinesOutput& output, int32_t& lineCount, text::ErrBuf err) {
  lineCount = 0;
  err.Clear();
  PieceWriter writer(output);
  int64_t count = 0;
  bool ok = input.size() <= INT32_MAX && writer.Open();
  if (ok && !input.empty()) {
    try {
      if (ignoreCase) {
        ok = descending ? SortAndWrite<true, true>(input, writer, output, count)
                        : SortAndWrite<true, false>(input, writer, output, count);
      } else {
        ok = descending ? SortAndWrite<false, true>(input, writer, output, count)
                        : SortAndWrite<false, false>(input, writer, output, count);
      }
    } catch (...) {  // a small bookkeeping vector could not be allocated
      ok = false;
    }
  } else if (ok && output.start) {
    output.start(output.context, 0);
  }
  if (!ok) {
    err.Set(kNoMemory);
    return false;
  }
  writer.Flush();
  lineCount = static_cast<int32_t>(count);
  return true;
}

bool LinesSort(std::span<const uint8_t> input, bool ignoreCase, bool descending,
               text::HeapBuf& out, int32_t& lineCount, text::ErrBuf err, int64_t outputLimit) {
  return CollectLines(out, lineCount, err, outputLimit, [&](const LinesOutput& output) {
    return LinesSortTo(input, ignoreCase, descending, output, lineCount, err);
  });
}

}  // namespace tools
