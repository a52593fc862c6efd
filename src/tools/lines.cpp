#include "tools/lines.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tools {

using lines_detail::Array;
using lines_detail::PartBegin;
using lines_detail::RunParts;
using lines_detail::WorkerCount;

namespace {

constexpr std::u16string_view kNoMemory = u"内存不足";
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
bool Split(std::span<const uint8_t> input, Array<LineSpan>& spans, int64_t& count) {
  int parts = WorkerCount(input.size());
  std::vector<PartScan> scans;
  count = ScanParts(input, parts, scans);
  if (!spans.Allocate(static_cast<size_t>(count))) return false;
  LineSpan* out = spans.Data();
  ForEachLine(
      input, parts, [out](int64_t index, int32_t start, int32_t length) { out[index] = {start, length}; },
      scans);
  return true;
}

// Writes every span's bytes followed by CR LF into one block of the exact size plus 8 bytes.
bool WriteLines(const uint8_t* in, const LineSpan* spans, int64_t count, text::HeapBuf& out) {
  int parts = count >= 65536 ? WorkerCount(static_cast<size_t>(count) * 32) : 1;
  int64_t partBytes[lines_detail::kMaxWorkers + 1] = {};
  RunParts(parts, [&](int part) {
    size_t begin = PartBegin(static_cast<size_t>(count), parts, part);
    size_t end = PartBegin(static_cast<size_t>(count), parts, part + 1);
    int64_t bytes = 0;
    for (size_t i = begin; i < end; ++i) bytes += static_cast<int64_t>(spans[i].length) + 2;
    partBytes[part + 1] = bytes;
  });
  for (int part = 0; part < parts; ++part) partBytes[part + 1] += partBytes[part];
  int64_t total = partBytes[parts];
  // The block is total + 8 bytes; its length must stay a signed 32-bit count.
  if (total > INT32_MAX - 7) return false;
  text::HeapBuf block = text::HeapBuf::NewBytes(total + 7);
  if (block.IsNull()) return false;
  lines_detail::HintHugePages(block.Data(), static_cast<size_t>(total) + 8);
  uint8_t* base = block.Bytes();
  RunParts(parts, [&](int part) {
    size_t begin = PartBegin(static_cast<size_t>(count), parts, part);
    size_t end = PartBegin(static_cast<size_t>(count), parts, part + 1);
    uint8_t* cursor = base + partBytes[part];
    for (size_t i = begin; i < end; ++i) {
      size_t length = static_cast<size_t>(spans[i].length);
      std::memcpy(cursor, in + spans[i].start, length);
      cursor[length] = '\r';
      cursor[length + 1] = '\n';
      cursor += length + 2;
    }
  });
  block.SetByteLength(static_cast<int32_t>(total));
  out = std::move(block);
  return true;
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

// A line with its first eight bytes cached as a key whose unsigned order is the line order.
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

inline uint8_t FoldByte(uint8_t b) { return (b >= 'A' && b <= 'Z') ? static_cast<uint8_t>(b + 32) : b; }

// Bytes past the end of a short line are 0, the least value a (sign-flipped) byte can take, so a
// key order never contradicts the line order; equal keys are decided by a full comparison.
template <bool kFold>
inline uint64_t KeyOf(const uint8_t* line, int32_t length, const uint8_t* limit) {
  if (length <= 0) return 0;
  if (length >= 8) {
    uint64_t word = LoadBigEndian(line);
    if (kFold) word = FoldWord(word);
    return word ^ kHighBits;
  }
  uint64_t word = 0;
  if (limit - line >= 8) {
    word = LoadBigEndian(line) & (~uint64_t{0} << (64 - 8 * length));
  } else {
    for (int32_t i = 0; i < length; ++i) word |= uint64_t{line[i]} << (56 - 8 * i);
  }
  if (kFold) word = FoldWord(word);
  return word ^ (kHighBits & (~uint64_t{0} << (64 - 8 * length)));
}

// Line order from byte `from` on (the bytes before are equal): signed bytes, the shorter line
// first when it is a prefix of the other.
template <bool kFold>
inline int CompareFrom(const uint8_t* a, int32_t aLength, const uint8_t* b, int32_t bLength,
                       int32_t from) {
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

// The output order as a strict total order: line order (reversed when descending), then input
// position. Every stable sort of the lines gives exactly this order.
template <bool kFold, bool kDescending>
struct RecordBefore {
  const uint8_t* in;
  bool operator()(const SortRecord& a, const SortRecord& b) const {
    if (a.key != b.key) return kDescending ? a.key > b.key : a.key < b.key;
    int32_t from = 8;
    if (a.length < from) from = a.length;
    if (b.length < from) from = b.length;
    int c = CompareFrom<kFold>(in + a.start, a.length, in + b.start, b.length, from);
    if (c != 0) return kDescending ? c > 0 : c < 0;
    return a.start < b.start;
  }
};

// How many of the first k merged records come from `a` (merge path split).
template <class Before>
size_t MergeSplit(const SortRecord* a, size_t aCount, const SortRecord* b, size_t bCount, size_t k,
                  const Before& before) {
  size_t low = k > bCount ? k - bCount : 0;
  size_t high = k < aCount ? k : aCount;
  while (low < high) {
    size_t i = low + (high - low) / 2;
    if (before(b[k - i - 1], a[i])) {
      high = i;
    } else {
      low = i + 1;
    }
  }
  return low;
}

template <class Before>
void MergePiece(const SortRecord* a, size_t aCount, const SortRecord* b, size_t bCount,
                SortRecord* out, size_t k0, size_t k1, const Before& before) {
  size_t i = MergeSplit(a, aCount, b, bCount, k0, before);
  size_t j = k0 - i;
  size_t iEnd = MergeSplit(a, aCount, b, bCount, k1, before);
  size_t jEnd = k1 - iEnd;
  out += k0;
  while (i < iEnd && j < jEnd) {
    if (before(b[j], a[i])) {
      *out++ = b[j++];
    } else {
      *out++ = a[i++];
    }
  }
  while (i < iEnd) *out++ = a[i++];
  while (j < jEnd) *out++ = b[j++];
}

// Sorts records; with several workers, parts are sorted at once and then merged in parallel.
// The sorted records end in `records` (the arrays may have been swapped).
template <class Before>
bool SortRecords(Array<SortRecord>& records, size_t count, const Before& before) {
  int workers = WorkerCount(count * sizeof(SortRecord));
  if (workers <= 1 || count < 65536) {
    std::sort(records.Data(), records.Data() + count, before);
    return true;
  }
  int chunks = 1;
  while (chunks * 2 <= workers) chunks *= 2;
  SortRecord* data = records.Data();
  RunParts(chunks, [&](int part) {
    std::sort(data + PartBegin(count, chunks, part), data + PartBegin(count, chunks, part + 1),
              before);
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
                 PartBegin(total, pieces, piece + 1), before);
    });
    std::swap(from, to);
  }
  if (from != &records) records.Swap(scratch);
  return true;
}

template <bool kFold, bool kDescending>
bool SortLines(std::span<const uint8_t> input, Array<SortRecord>& records, int64_t& count) {
  int parts = WorkerCount(input.size());
  std::vector<PartScan> scans;
  count = ScanParts(input, parts, scans);
  if (!records.Allocate(static_cast<size_t>(count))) return false;
  SortRecord* out = records.Data();
  const uint8_t* in = input.data();
  const uint8_t* limit = in + input.size();
  ForEachLine(
      input, parts,
      [=](int64_t index, int32_t start, int32_t length) {
        out[index] = {KeyOf<kFold>(in + start, length, limit), start, length};
      },
      scans);
  return SortRecords(records, static_cast<size_t>(count), RecordBefore<kFold, kDescending>{in});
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

bool LinesDedupe(std::span<const uint8_t> input, text::HeapBuf& out, int32_t& lineCount,
                 text::ErrBuf err) {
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
  if (!WriteLines(in, spans.Data(), kept, out)) {
    err.Set(kNoMemory);
    return false;
  }
  lineCount = static_cast<int32_t>(kept);
  return true;
}

bool LinesSort(std::span<const uint8_t> input, bool ignoreCase, bool descending,
               text::HeapBuf& out, int32_t& lineCount, text::ErrBuf err) {
  out.Reset();
  lineCount = 0;
  err.Clear();
  if (input.empty()) return EmptyResult(out, lineCount, err);
  Array<SortRecord> records;
  int64_t count = 0;
  bool ok = input.size() <= INT32_MAX;
  if (ok) {
    if (ignoreCase) {
      ok = descending ? SortLines<true, true>(input, records, count)
                      : SortLines<true, false>(input, records, count);
    } else {
      ok = descending ? SortLines<false, true>(input, records, count)
                      : SortLines<false, false>(input, records, count);
    }
  }
  if (!ok) {
    err.Set(kNoMemory);
    return false;
  }
  // Only offsets and lengths are needed from here on: pack them into the front of the block and
  // give the rest back before the output is allocated.
  auto* base = reinterpret_cast<uint8_t*>(records.Data());
  for (int64_t i = 0; i < count; ++i) {
    SortRecord record;
    std::memcpy(&record, base + i * sizeof(SortRecord), sizeof(SortRecord));
    LineSpan span{record.start, record.length};
    std::memcpy(base + i * sizeof(LineSpan), &span, sizeof(LineSpan));
  }
  records.Shrink((static_cast<size_t>(count) + 1) / 2);
  if (!WriteLines(input.data(), reinterpret_cast<const LineSpan*>(records.Data()), count, out)) {
    err.Set(kNoMemory);
    return false;
  }
  lineCount = static_cast<int32_t>(count);
  return true;
}

}  // namespace tools
