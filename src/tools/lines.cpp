#include "tools/lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "text/ascii.h"

namespace tools {

using lines_detail::Array;
using lines_detail::PartBegin;
using lines_detail::RunParts;
using lines_detail::WorkerCount;

namespace {

constexpr std::u16string_view kNoMemory = text::kOutOfMemory;
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ULL;
constexpr uint64_t kFnvPrime = 0x100000001B3ULL;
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

// Writes `count` lines, each followed by CR LF, into one block of the exact size plus 8 bytes.
// lineAt(i) answers line i as a LineSpan; partBytes[p] is where part p of the lines starts in the
// output and partBytes[parts] the total, for the cut into `parts` that PartBegin makes.
template <class LineAt>
bool WriteLines(const uint8_t* in, int64_t count, int parts, const int64_t* partBytes,
                const LineAt& lineAt, text::HeapBuf& out) {
  int64_t total = partBytes[parts];
  // The block is total + 8 bytes; its length must stay a signed 32-bit count.
  if (total > INT32_MAX - 7) return false;
  text::HeapBuf block = text::HeapBuf::NewBytes(total + 7);
  if (block.IsNull()) return false;  // large blocks come with the huge-page hint
  uint8_t* base = block.Bytes();
  RunParts(parts, [&](int part) {
    size_t begin = PartBegin(static_cast<size_t>(count), parts, part);
    size_t end = PartBegin(static_cast<size_t>(count), parts, part + 1);
    uint8_t* cursor = base + partBytes[part];
    for (size_t i = begin; i < end; ++i) {
      LineSpan line = lineAt(i);
      size_t length = static_cast<size_t>(line.length);
      std::memcpy(cursor, in + line.start, length);
      cursor[length] = '\r';
      cursor[length + 1] = '\n';
      cursor += length + 2;
    }
  });
  block.SetByteLength(static_cast<int32_t>(total));
  out = std::move(block);
  return true;
}

int OutputParts(int64_t count) {
  return count >= 65536 ? WorkerCount(static_cast<size_t>(count) * 32) : 1;
}

bool WriteSpans(const uint8_t* in, const LineSpan* spans, int64_t count, text::HeapBuf& out) {
  int parts = OutputParts(count);
  int64_t partBytes[lines_detail::kMaxWorkers + 1] = {};
  RunParts(parts, [&](int part) {
    size_t begin = PartBegin(static_cast<size_t>(count), parts, part);
    size_t end = PartBegin(static_cast<size_t>(count), parts, part + 1);
    int64_t bytes = 0;
    for (size_t i = begin; i < end; ++i) bytes += static_cast<int64_t>(spans[i].length) + 2;
    partBytes[part + 1] = bytes;
  });
  for (int part = 0; part < parts; ++part) partBytes[part + 1] += partBytes[part];
  return WriteLines(in, count, parts, partBytes, [spans](size_t i) { return spans[i]; }, out);
}

bool EmptyResult(text::HeapBuf& out, int32_t& lineCount, text::ErrBuf err) {
  out = text::HeapBuf::NewBytes(0);
  if (out.IsNull()) {
    err.Set(kNoMemory);
    return false;
  }
  lineCount = 0;
  return true;
}

uint64_t Fnv1a(const uint8_t* bytes, size_t length) {
  uint64_t hash = kFnvBasis;
  for (size_t i = 0; i < length; ++i) {
    hash ^= bytes[i];
    hash *= kFnvPrime;
  }
  return hash;
}

// Smallest power of two that is at least 8 and at least 2 * lines + 1, at most 2^29.
size_t TableSize(int64_t lines) {
  size_t size = 8;
  while (size < static_cast<size_t>(2 * lines + 1) && size < (size_t{1} << 29)) size <<= 1;
  return size;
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

// How many of the first lines the output holds under outputLimit (all when it is negative).
template <class LengthAt>
int64_t LinesWithin(int64_t count, int64_t outputLimit, const LengthAt& lengthAt) {
  if (outputLimit < 0) return count;
  int64_t bytes = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (bytes >= outputLimit) return i;
    bytes += lengthAt(i) + 2;
  }
  return count;
}

bool LinesDedupe(std::span<const uint8_t> input, text::HeapBuf& out, int32_t& lineCount,
                 text::ErrBuf err, int64_t outputLimit) {
  out.Reset();
  lineCount = 0;
  err.Clear();
  if (input.empty()) return EmptyResult(out, lineCount, err);
  const uint8_t* in = input.data();
  Array<LineSpan> spans;
  int64_t count = 0;
  Array<uint32_t> slots;
  Array<int32_t> table;
  size_t tableSize = 0;
  bool ok = input.size() <= INT32_MAX && Split(input, spans, count);
  if (ok) {
    tableSize = TableSize(count);
    ok = slots.Allocate(static_cast<size_t>(count)) && table.Allocate(tableSize);
  }
  if (!ok) {
    err.Set(kNoMemory);
    return false;
  }
  const size_t mask = tableSize - 1;
  LineSpan* lines = spans.Data();
  uint32_t* slot = slots.Data();
  int parts = WorkerCount(input.size());
  RunParts(parts, [&](int part) {
    size_t end = PartBegin(static_cast<size_t>(count), parts, part + 1);
    for (size_t i = PartBegin(static_cast<size_t>(count), parts, part); i < end; ++i) {
      slot[i] = static_cast<uint32_t>(Fnv1a(in + lines[i].start, static_cast<size_t>(lines[i].length)) & mask);
    }
  });
  std::memset(table.Data(), 0xFF, tableSize * sizeof(int32_t));
  int32_t* entries = table.Data();
  // The table holds positions in the kept list, which is compacted into the front of `lines` as
  // it grows; a position names the same line as its line number would.
  int64_t kept = 0;
  constexpr int64_t kAhead = 16;
  for (int64_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(entries + slot[i + kAhead]);
    if (i + kAhead / 2 < count) {
      int32_t e = entries[slot[i + kAhead / 2]];
      if (e >= 0) __builtin_prefetch(lines + e);
    }
    const LineSpan line = lines[i];
    size_t s = slot[i];
    for (;;) {
      int32_t e = entries[s];
      if (e < 0) {
        if (static_cast<size_t>(kept) >= tableSize - 1) {  // cannot happen below 2^31 input bytes
          err.Set(kNoMemory);
          return false;
        }
        entries[s] = static_cast<int32_t>(kept);
        lines[kept++] = line;
        break;
      }
      const LineSpan other = lines[e];
      if (other.length == line.length &&
          std::memcmp(in + other.start, in + line.start, static_cast<size_t>(line.length)) == 0) {
        break;
      }
      s = (s + 1) & mask;
    }
  }
  table.Reset();
  slots.Reset();
  spans.Shrink(static_cast<size_t>(kept));
  const LineSpan* keptLines = spans.Data();  // the shrink may have moved them
  const int64_t shown = LinesWithin(kept, outputLimit, [keptLines](int64_t i) { return keptLines[i].length; });
  if (!WriteSpans(in, spans.Data(), shown, out)) {
    err.Set(kNoMemory);
    return false;
  }
  lineCount = static_cast<int32_t>(kept);
  return true;
}

bool LinesSort(std::span<const uint8_t> input, bool ignoreCase, bool descending,
               text::HeapBuf& out, int32_t& lineCount, text::ErrBuf err, int64_t outputLimit) {
  out.Reset();
  lineCount = 0;
  err.Clear();
  if (input.empty()) return EmptyResult(out, lineCount, err);
  Array<SortRecord> records;
  int64_t count = 0;
  bool ok = input.size() <= INT32_MAX;
  if (ok) {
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
  // Only the start offsets are kept for writing (a line ends at the next LF, as SplitLines
  // found): they are packed into the front of the block, and the rest is given back before the
  // output is allocated.
  const uint8_t* in = input.data();
  const size_t size = input.size();
  auto* base = reinterpret_cast<uint8_t*>(records.Data());
  const int64_t all = count;
  count = LinesWithin(count, outputLimit, [base](int64_t i) {
    SortRecord record;
    std::memcpy(&record, base + static_cast<size_t>(i) * sizeof(SortRecord), sizeof(SortRecord));
    return static_cast<int64_t>(record.length);
  });
  int parts = OutputParts(count);
  int64_t partBytes[lines_detail::kMaxWorkers + 1] = {};
  for (int part = 0; part < parts; ++part) {
    size_t end = PartBegin(static_cast<size_t>(count), parts, part + 1);
    int64_t bytes = 0;
    for (size_t i = PartBegin(static_cast<size_t>(count), parts, part); i < end; ++i) {
      SortRecord record;
      std::memcpy(&record, base + i * sizeof(SortRecord), sizeof(SortRecord));
      std::memcpy(base + i * sizeof(int32_t), &record.start, sizeof(int32_t));
      bytes += static_cast<int64_t>(record.length) + 2;
    }
    partBytes[part + 1] = partBytes[part] + bytes;
  }
  records.Shrink((static_cast<size_t>(count) + 3) / 4);
  const int32_t* starts = reinterpret_cast<const int32_t*>(records.Data());
  auto lineAt = [in, size, starts](size_t i) {
    int64_t start = starts[i];
    const void* lf = std::memchr(in + start, '\n', size - static_cast<size_t>(start));
    int64_t end = lf ? static_cast<const uint8_t*>(lf) - in : static_cast<int64_t>(size);
    return LineSpan{static_cast<int32_t>(start), TrimmedEnd(in, start, end) - static_cast<int32_t>(start)};
  };
  if (!WriteLines(in, count, parts, partBytes, lineAt, out)) {
    err.Set(kNoMemory);
    return false;
  }
  lineCount = static_cast<int32_t>(all);
  return true;
}

}  // namespace tools
