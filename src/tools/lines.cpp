#include "tools/lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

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
    for (size_t i = scan.begin; i < scan.end; ++i) count += in[i] == '\n';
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
    line.first = insert ? 0 : (entries[s] & offsetMask) == static_cast<uint32_t>(line.start);
    probed.push_back(line);
  };
  size_t queued = 0;
  size_t at = begin;
  while (at < end) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(in + at, '\n', end - at));
    const size_t stop = lf ? static_cast<size_t>(lf - in) : end;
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
      const uint32_t e = entries[ring[(queued - kAhead / 2) % kAhead].slot];
      if (e != kEmpty) __builtin_prefetch(in + (e & offsetMask));
    }
    ++queued;
  }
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
    if (insert) {
      // The round's inserts are done: a line is first when its slot holds its own start (later
      // rounds only bring larger starts).
      uint32_t* entries = table.Entries();
      RunParts(parts, [&](int part) {
        for (Probed& line : probed[part])
          line.first = (entries[line.slot] & offsetMask) == static_cast<uint32_t>(line.start);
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

// How many of the first k merged records come from `a` (merge path split).
size_t MergeSplit(const SortRecord* a, size_t aCount, const SortRecord* b, size_t bCount, size_t k) {
  size_t low = k > bCount ? k - bCount : 0;
  size_t high = k < aCount ? k : aCount;
  while (low < high) {
    size_t i = low + (high - low) / 2;
    if (KeyThenPosition(b[k - i - 1], a[i])) {
      high = i;
    } else {
      low = i + 1;
    }
  }
  return low;
}

void MergePiece(const SortRecord* a, size_t aCount, const SortRecord* b, size_t bCount,
                SortRecord* out, size_t k0, size_t k1) {
  size_t i = MergeSplit(a, aCount, b, bCount, k0);
  size_t j = k0 - i;
  size_t iEnd = MergeSplit(a, aCount, b, bCount, k1);
  size_t jEnd = k1 - iEnd;
  out += k0;
  while (i < iEnd && j < jEnd) {
    bool takeB = KeyThenPosition(b[j], a[i]);
    *out++ = takeB ? b[j] : a[i];
    j += takeB;
    i += !takeB;
  }
  while (i < iEnd) *out++ = a[i++];
  while (j < jEnd) *out++ = b[j++];
}

// Sorts by (key, position); with several workers, parts are sorted at once and then merged in
// parallel. The sorted records end in `records` (the arrays may have been swapped).
bool SortByKey(Array<SortRecord>& records, size_t count, int workers) {
  if (workers <= 1 || count < 65536) {
    std::sort(records.Data(), records.Data() + count, KeyThenPosition);
    return true;
  }
  int chunks = 1;
  while (chunks * 2 <= workers) chunks *= 2;
  SortRecord* data = records.Data();
  RunParts(chunks, [&](int part) {
    std::sort(data + PartBegin(count, chunks, part), data + PartBegin(count, chunks, part + 1),
              KeyThenPosition);
  });
  Array<SortRecord> scratch;
  if (!scratch.Allocate(count)) return false;
  Array<SortRecord>* from = &records;
  Array<SortRecord>* to = &scratch;
  for (int width = 1; width < chunks; width *= 2) {
    int merges = chunks / (2 * width);
    int pieces = workers / merges;
    if (pieces < 1) pieces = 1;
    const SortRecord* src = from->Data();
    SortRecord* dst = to->Data();
    RunParts(merges * pieces, [&](int job) {
      int merge = job / pieces;
      int piece = job % pieces;
      size_t lo = PartBegin(count, chunks, 2 * width * merge);
      size_t mid = PartBegin(count, chunks, 2 * width * merge + width);
      size_t hi = PartBegin(count, chunks, 2 * width * (merge + 1));
      size_t total = hi - lo;
      MergePiece(src + lo, mid - lo, src + mid, hi - mid, dst + lo, PartBegin(total, pieces, piece),
                 PartBegin(total, pieces, piece + 1));
    });
    std::swap(from, to);
  }
  if (from != &records) records.Swap(scratch);
  return true;
}

// Orders every run of equal keys that still has bytes to compare by the keys of the next depths.
// Runs never cross the range, so ranges cut at key changes can be refined at the same time.
template <bool kFold, bool kDescending>
bool RefineRange(const uint8_t* in, const uint8_t* limit, SortRecord* records, size_t count) try {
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
  queueRuns(0, count, kKeyBytes);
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

template <bool kFold, bool kDescending>
bool SortLines(std::span<const uint8_t> input, Array<SortRecord>& records, int64_t& count) {
  int workers = WorkerCount(input.size());
  std::vector<PartScan> scans;
  count = ScanParts(input, workers, scans);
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
  if (!SortByKey(records, n, workers)) return false;
  SortRecord* sorted = records.Data();
  int parts = n < 65536 ? 1 : workers;
  size_t bounds[lines_detail::kMaxWorkers + 1];
  bounds[0] = 0;
  for (int part = 1; part < parts; ++part) {
    size_t at = PartBegin(n, parts, part);
    if (at < bounds[part - 1]) at = bounds[part - 1];
    while (at > 0 && at < n && sorted[at].key == sorted[at - 1].key) ++at;
    bounds[part] = at;
  }
  bounds[parts] = n;
  bool refined[lines_detail::kMaxWorkers];
  RunParts(parts, [&](int part) {
    refined[part] = RefineRange<kFold, kDescending>(in, limit, sorted + bounds[part],
                                                    bounds[part + 1] - bounds[part]);
  });
  for (int part = 0; part < parts; ++part)
    if (!refined[part]) return false;
  return true;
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
  Array<SortRecord> records;
  int64_t count = 0;
  bool ok = input.size() <= INT32_MAX && writer.Open();
  if (ok && !input.empty()) {
    try {
      if (ignoreCase) {
        ok = descending ? SortLines<true, true>(input, records, count)
                        : SortLines<true, false>(input, records, count);
      } else {
        ok = descending ? SortLines<false, true>(input, records, count)
                        : SortLines<false, false>(input, records, count);
      }
    } catch (...) {  // a small bookkeeping vector could not be allocated
      ok = false;
    }
  }
  if (!ok) {
    err.Set(kNoMemory);
    return false;
  }
  if (output.start) output.start(output.context, static_cast<int32_t>(count));
  const uint8_t* in = input.data();
  const SortRecord* sorted = records.Data();
  constexpr int64_t kAhead = 8;
  for (int64_t i = 0; i < count && !writer.Full(); ++i) {
    if (i + kAhead < count) __builtin_prefetch(in + sorted[i + kAhead].start);
    writer.Line(in + sorted[i].start, static_cast<size_t>(sorted[i].length));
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
