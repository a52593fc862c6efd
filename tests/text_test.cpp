/*
 * Checks the text layer under the tools: the UTF-8, UTF-16 and code page converters, the bounded
 * message and number writers, the growing and reused memory blocks, the file readers and the
 * worker count. Many tests walk a table of rows, trace the row so that a failure names its input,
 * and compare result, length and message. Outputs often hold stale content before the call, so
 * clearing them is part of what is checked. Expected messages are compared word for word.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "harness/test_util.h"
#include "harness/cli_harness.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "text/grow_buf.h"
#include "text/heap_buf.h"
#include "text/parallel.h"
#include "text/utf8.h"

namespace {

using harness::Hex;

using text::ErrMessage;
using text::HeapBuf;

// One table drives the strict decoder and the validator, so the two cannot drift apart. A refused
// input must leave the output empty, not half converted, which is why it starts as "junk"; the
// valid empty string has to clear it too.
TEST(Utf8Codec, StrictRejectsEveryMalformedForm) {
  struct Row {
    std::string bytes;
    bool valid;
  };
  const Row rows[] = {
      {"", true},
      {"abc", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},          // U+1F600
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xEF\xBF\xBD", true},              // U+FFFD itself
      {"\xC3\x28", false},                 // bad continuation
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong
      {"\xF0\x80\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},             // encoded surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                     // lone continuation
      {"\xE4\xB8", false},                 // truncated at end
      {"abcdefgh\xFFijklmnop", false},     // inside the ASCII fast path
      {"\xFE", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Hex(row.bytes));
    std::u16string out = u"junk";
    EXPECT_EQ(text::Utf8ToUtf16Strict(row.bytes, out), row.valid);
    EXPECT_EQ(text::IsValidUtf8(row.bytes), row.valid);
    if (row.valid) {
      EXPECT_EQ(text::Utf16ToUtf8(out), row.bytes);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
}

// A broken sequence is replaced once per longest prefix that could still have become a character.
// E4 B8 before another E4 is such a prefix and gives one U+FFFD. In ED A0 80 the A0 cannot follow
// ED, so the three bytes give three. The byte that breaks a sequence is read again: in C3 28 the
// 28 survives as "(".
TEST(Utf8Codec, LenientReplacesEachMaximalSubpart) {
  struct Row {
    std::string bytes;
    std::u16string expected;
  };
  const Row rows[] = {
      {"\xC3\x28", u"\uFFFD("},
      {"a\xE4\xB8", u"a\uFFFD"},
      {"\xE4\xB8\xE4\xB8\xAD", u"\uFFFD中"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\x80\x80", u"\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Hex(row.bytes));
    EXPECT_EQ(text::Utf8ToUtf16Lenient(row.bytes), row.expected);
  }
}

TEST(Utf8Codec, EncodesUnpairedSurrogatesAsReplacement) {
  const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00)};
  EXPECT_EQ(Hex(text::Utf16ToUtf8(lone)), "61 EF BF BD 62 EF BF BD");
  // One byte per letter and three per replaced surrogate: 1 + 3 + 1 + 3. The length function has
  // to count what the encoder writes.
  EXPECT_EQ(text::Utf8LengthOf(lone), 8u);
  // Runs of ASCII go four units at a time: the same bytes around pairs and lone halves.
  const std::u16string mixed = u"abcd" + std::u16string(1, char16_t(0xD800)) + u"efgh\U0001F600ijk" +
                               std::u16string(1, char16_t(0xDC00)) + u"lmno中";
  // The literal is split after \xBD because the e of efgh is a hex digit and would be drawn into
  // the escape.
  EXPECT_EQ(text::Utf16ToUtf8(mixed), "abcd\xEF\xBF\xBD" "efgh\xF0\x9F\x98\x80ijk\xEF\xBF\xBDlmno\xE4\xB8\xAD");
  EXPECT_EQ(text::Utf8LengthOf(mixed), 28u);
}

TEST(Utf8Codec, RandomRoundTripAgainstCodePointOracle) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 200; ++round) {
    std::u32string points;
    for (int i = 0; i < 50; ++i) {
      char32_t cp;
      // Surrogates are drawn again: the encoder turns a lone one into U+FFFD, so the text could
      // not come back unchanged.
      do cp = rng() % 0x110000; while (cp >= 0xD800 && cp <= 0xDFFF);
      points += (i % 3 == 0) ? char32_t('a' + i % 26) : cp;
    }
    std::u16string units;
    for (char32_t cp : points) {
      // A pair carries the value less 0x10000 in two halves of ten bits: U+1F600 leaves 0xF600,
      // giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
      if (cp < 0x10000) units += char16_t(cp);
      else units += {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
    }
    std::string bytes = text::Utf16ToUtf8(units);
    std::u16string back;
    ASSERT_TRUE(text::Utf8ToUtf16Strict(bytes, back)) << "seed round " << round;
    EXPECT_EQ(back, units) << "seed round " << round;
  }
}

// File names: any bytes survive the trip through UTF-16 and back; valid UTF-8 decodes as ever.
TEST(PathCodec, BytesRoundTripThroughUtf16) {
  // A byte that belongs to no character becomes the low surrogate 0xDC00 plus its value, so FF
  // turns into DCFF. Valid UTF-8 never decodes to an unpaired surrogate, so an escape cannot be
  // confused with real text.
  const struct {
    std::string bytes;
    std::u16string units;
  } rows[] = {
      {"plain/中文", u"plain/中文"},
      {"a\xFF", u"a\xDCFF"},
      {"\xE4\xB8", u"\xDCE4\xDCB8"},                  // a cut character: one escape per byte
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},        // an encoded surrogate is no character
      {"\xF0\x9F\x98\x80\x80", u"\U0001F600\xDC80"},  // a pair, then a stray byte
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                  // overlong
  };
  for (const auto& row : rows) {
    EXPECT_EQ(text::PathToUtf16(row.bytes), row.units) << Hex(row.bytes);
    EXPECT_EQ(text::PathToUtf8(row.units), row.bytes) << Hex(row.bytes);
  }
  // Other unpaired surrogates are no escape; a high surrogate before an escape stays unpaired.
  EXPECT_EQ(text::PathToUtf8(u"\xD800x\xDC7F"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 12, '\0');
    // Draws extra bytes from E0 to FF, so that multi-byte sequences begun and cut short turn up
    // often.
    for (char& b : bytes) b = static_cast<char>(rng() % 5 == 0 ? 0xE0 + rng() % 32 : rng() % 256);
    ASSERT_EQ(text::PathToUtf8(text::PathToUtf16(bytes)), bytes) << "seed 7 round " << round << " " << Hex(bytes);
  }
}

// The two code pages treat an unpaired surrogate differently: 65001 writes U+FFFD, while 936
// fails, as the second table shows. On success a zero follows the bytes and is not counted in the
// length.
TEST(Conversions, WideToCodePageCases) {
  struct Row {
    uint32_t codePage;
    std::u16string units;
    std::string bytes;
  };
  const Row rows[] = {
      {65001, u"", ""},
      {65001, u"中文", "\xE4\xB8\xAD\xE6\x96\x87"},
      {65001, std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {936, u"中文", "\xD6\xD0\xCE\xC4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.codePage);
    HeapBuf out;
    ErrMessage err;
    ASSERT_TRUE(text::WideToCodePage(row.codePage, row.units.data(),
                                     static_cast<int64_t>(row.units.size()), out, err.Buf()));
    EXPECT_EQ(out.AsBytes(), row.bytes);
    EXPECT_EQ(out.Bytes()[out.Length()], 0);
    EXPECT_TRUE(err.View().empty());
  }
  // Zero-terminated form and a null text of negative length.
  HeapBuf out;
  ErrMessage err;
  // A character GBK cannot hold fails the conversion, naming the first one and where it is,
  // counted in characters; an unpaired surrogate is named by its code point.
  const struct {
    std::u16string units;
    std::u16string message;
  } unmappable[] = {
      {u"a\U0001F600b\u0E01", u"GBK 无法表示的字符：“😀”（U+1F600，位置 2）"},
      {u"\U0001F600中\u0E01", u"GBK 无法表示的字符：“😀”（U+1F600，位置 1）"},
      {u"中文\u0E01😀", u"GBK 无法表示的字符：“\u0E01”（U+0E01，位置 3）"},
      {u"x中\u20A9😀", u"GBK 无法表示的字符：“\u20A9”（U+20A9，位置 3）"},
      {u"ab" + std::u16string(1, char16_t(0xDC00)), u"GBK 无法表示的字符：U+DC00（位置 3）"},
  };
  for (const auto& row : unmappable) {
    SCOPED_TRACE(text::Utf16ToUtf8(row.message));
    // A block from before the call must be gone after a failure, so that old bytes are not taken
    // for a result.
    out = HeapBuf::NewBytes(1);
    EXPECT_FALSE(text::WideToCodePage(936, row.units.data(), static_cast<int64_t>(row.units.size()), out, err.Buf()));
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(text::Utf16ToUtf8(err.View()), text::Utf16ToUtf8(row.message));
  }
  ASSERT_TRUE(text::WideToUtf8(u"ab", -1, out, err.Buf()));
  EXPECT_EQ(out.AsBytes(), "ab");
  // Null text with length -1 counts as empty: the result has length 0 but is not null, which tells
  // it apart from a failure.
  ASSERT_TRUE(text::WideToUtf8(nullptr, -1, out, err.Buf()));
  EXPECT_EQ(out.Length(), 0);
  EXPECT_FALSE(out.IsNull());
}

// The bytes C3 28 fail under 65001 but decode under 936, where the bad lead byte becomes U+FFFD
// and "(" is kept. A code page that is not supported fails with its number in the message.
TEST(Conversions, CodePageToWideCases) {
  struct Row {
    uint32_t codePage;
    std::string bytes;
    bool ok;
    std::u16string result;  // text on success, message on failure
  };
  const Row rows[] = {
      {65001, "", true, u""},
      {65001, "\xE4\xB8\xAD", true, u"中"},
      {65001, "\xC3\x28", false, u"输入不是合法的 UTF-8 文本"},
      {936, "\xC3\x28", true, u"\uFFFD("},
      {936, "\xD6\xD0\xCE\xC4", true, u"中文"},
      {1234, "abc", false, u"无法按代码页 1234 解码文本"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Hex(row.bytes) + " cp " + std::to_string(row.codePage));
    HeapBuf out = HeapBuf::NewBytes(3);  // must be released and cleared on entry
    ErrMessage err;
    bool ok = text::CodePageToWide(row.codePage, row.bytes.data(),
                                   static_cast<int64_t>(row.bytes.size()), out, err.Buf());
    ASSERT_EQ(ok, row.ok);
    if (ok) {
      EXPECT_EQ(out.AsWide(), row.result);
      EXPECT_EQ(out.Wide()[out.Length()], 0);
      EXPECT_TRUE(err.View().empty());
    } else {
      EXPECT_TRUE(out.IsNull());
      EXPECT_EQ(out.Length(), 0);
      EXPECT_EQ(err.View(), row.result);
    }
  }
}

// The capacity counts the terminator: with 5, Set keeps four of the eight characters. The x
// filling leaves no zero in the array, so the view ends where the writer put its own. Compose in
// the same space ends after abc, one unit earlier than Set.
TEST(ErrBuf, CutsFixedAndComposedMessages) {
  char16_t units[8];
  std::fill(std::begin(units), std::end(units), u'x');
  text::ErrBuf five(units, 5);
  five.Set(u"文本编码转换失败");
  EXPECT_EQ(std::u16string_view(units), u"文本编码");
  five.Compose({u"ab", u"cd", u"ef"});
  EXPECT_EQ(std::u16string_view(units), u"abc");
  text::ErrBuf one(units, 1);
  one.Set(u"abc");
  EXPECT_EQ(units[0], 0);
  text::ErrBuf none(nullptr, 10);
  none.Set(u"abc");  // must not crash
  none.Clear();
}

// The capacity includes the terminator and leading characters are kept: 57 in 2 units gives "5",
// and -5 gives only the sign. INT64_MIN has no positive counterpart in 64 bits, so it cannot
// simply be negated before its digits are taken.
TEST(FormatInt64, Cases) {
  struct Row {
    int64_t value;
    int32_t capacity;
    std::u16string expected;
  };
  const Row rows[] = {
      {-42, 32, u"-42"}, {0, 32, u"0"},  {57, 2, u"5"}, {57, 1, u""},
      {-5, 2, u"-"},     {INT64_MIN, 32, u"-9223372036854775808"},
      {INT64_MAX, 32, u"9223372036854775807"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    char16_t dest[40];
    std::fill(std::begin(dest), std::end(dest), u'#');
    text::FormatInt64(row.value, dest, row.capacity);
    EXPECT_EQ(std::u16string_view(dest), row.expected);
  }
  // With capacity 0 not even a terminator may be written.
  char16_t untouched = u'#';
  text::FormatInt64(5, &untouched, 0);
  EXPECT_EQ(untouched, u'#');
}

// Eight bytes fill the first block, the next eight double it to 16, and one more would need 17,
// past the limit. That failure sticks: afterwards even an append of nothing returns false.
TEST(GrowBuf, GrowsByDoublingUpToTheCeiling) {
  text::GrowBuf buf;
  buf.data = static_cast<uint8_t*>(text::Allocate(8));
  buf.capacity = 8;
  buf.limit = 16;
  const char eight[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ASSERT_TRUE(text::GrowBufAppend(buf, eight, 8));
  ASSERT_TRUE(text::GrowBufAppend(buf, eight, 8));
  EXPECT_EQ(buf.capacity, 16);
  EXPECT_EQ(buf.length, 16);
  EXPECT_FALSE(text::GrowBufAppend(buf, eight, 1));
  EXPECT_TRUE(buf.failed);
  EXPECT_FALSE(text::GrowBufAppend(buf, eight, 0));
  EXPECT_EQ(std::memcmp(buf.data + 8, eight, 8), 0);
  // Growth may have moved the block, so the release goes through buf.data and not through a
  // pointer saved earlier.
  text::Release(buf.data);

  text::GrowBuf open;  // no first block and no ceiling
  ASSERT_TRUE(text::GrowBufAppend(open, eight, 0));
  ASSERT_TRUE(text::GrowBufAppend(open, eight, 3));
  EXPECT_EQ(open.capacity, 8);
  // The length becomes 3 + 8 = 11, which one doubling from 8 to 16 holds.
  ASSERT_TRUE(text::GrowBufAppend(open, eight, 8));
  EXPECT_EQ(open.capacity, 16);
  text::Release(open.data);
}

// A large result released is served again, pages and all, to the next request it fits.
TEST(HeapBlocks, AReleasedLargeResultIsServedToTheNext) {
  constexpr uint64_t kSize = 8u << 20;
  auto* first = static_cast<uint8_t*>(text::AllocateReused(kSize));
  ASSERT_NE(first, nullptr);
  std::memset(first, 0x5A, kSize);
  text::Release(first);
  // This request is 4096 bytes smaller than the kept block, so equal pointers show that the fit
  // need not be exact.
  auto* again = static_cast<uint8_t*>(text::AllocateReused(kSize - 4096));
  ASSERT_EQ(again, first);
  // This byte lies beyond what was asked for but inside the original block; its old value shows
  // that the memory was not cleared.
  EXPECT_EQ(again[kSize - 1], 0x5A);
  // Lent again, so released and kept again.
  text::Release(again);
  EXPECT_EQ(text::AllocateReused(kSize / 2), first);
  text::Release(first);
  // Small requests never take it.
  void* small = text::AllocateReused(100);
  EXPECT_NE(small, static_cast<void*>(first));
  text::Release(small);
}

std::u16string U16(const std::string& s) { return text::Utf8ToUtf16Lenient(s); }

// One buffer serves all calls, so the first failing row starts with "abc" in it and must end with
// null. An empty file is no failure: it yields a block with just the terminator.
TEST(FileReaders, ReadInputFileCases) {
  std::string empty = harness::WriteFixture("empty", "");
  std::string small = harness::WriteFixture("small", "abc");
  HeapBuf out;
  ErrMessage err;
  ASSERT_TRUE(text::ReadInputFile(U16(empty), out, err.Buf()));
  EXPECT_EQ(out.Length(), 0);
  EXPECT_EQ(out.Bytes()[0], 0);
  ASSERT_TRUE(text::ReadInputFile(U16(small), out, err.Buf()));
  EXPECT_EQ(out.AsBytes(), "abc");

  struct Bad {
    std::string path;
    std::u16string message;
  };
  const Bad bad[] = {
      {harness::FixtureDir() + "/missing", u"无法打开输入文件"},
      {harness::FixtureDir(), u"无法打开输入文件"},  // a directory is no file
  };
  for (const auto& row : bad) {
    SCOPED_TRACE(row.path);
    EXPECT_FALSE(text::ReadInputFile(U16(row.path), out, err.Buf()));
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(err.View(), row.message);
  }
}

TEST(FileReaders, SizeLimitIsInclusive) {
  // Sparse files make the limit cheap: only the size is queried before the refusal.
  std::string over = harness::WriteFixture("over", "");
  ASSERT_EQ(truncate(over.c_str(), static_cast<off_t>(text::kMaxInputFile) + 1), 0);
  HeapBuf out;
  ErrMessage err;
  EXPECT_FALSE(text::ReadInputFile(U16(over), out, err.Buf()));
  EXPECT_EQ(err.View(), u"文件过大或无法读取大小（上限 512MB）");

  std::string exact = harness::WriteFixture("exact", "");
  ASSERT_EQ(truncate(exact.c_str(), static_cast<off_t>(text::kMaxInputFile)), 0);
  // At exactly the limit the file is really read, its hole as zeros, so this case needs memory for
  // the full size.
  ASSERT_TRUE(text::ReadInputFile(U16(exact), out, err.Buf()));
  EXPECT_EQ(out.Length(), static_cast<int32_t>(text::kMaxInputFile));
}

// The vector is filled before the empty file and again before the failures, so both must clear it.
// EF BB BF is a byte order mark, which this reader hands over instead of stripping it.
TEST(FileReaders, ReadFileBytesCases) {
  std::vector<uint8_t> bytes = {1, 2};
  EXPECT_TRUE(text::ReadFileBytes(U16(harness::WriteFixture("empty", "")), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(text::ReadFileBytes(U16(harness::WriteFixture("bom", "\xEF\xBB\xBF")), bytes));
  EXPECT_EQ(bytes.size(), 3u);
  EXPECT_FALSE(text::ReadFileBytes(U16(harness::FixtureDir() + "/missing"), bytes));
  EXPECT_FALSE(text::ReadFileBytes(U16(harness::FixtureDir()), bytes));
  EXPECT_TRUE(bytes.empty());
}

// A process narrowed to one processor (taskset, a container's cpuset) gets one worker, however
// many processors the machine has. Affinity is per thread, so the check runs on a pinned thread.
TEST(Workers, FollowTheProcessorsThisProcessMayUse) {
  int all = 0, pinned = 0, workers = 0;
  // The pinning ends with this thread, so later tests keep their processors. A new thread inherits
  // its creator's mask, which makes the first count valid for the main thread too.
  std::thread probe([&] {
    all = platform::UsableProcessors();
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor it is running on is one it may use; a fixed number might lie outside a
    // container's set.
    CPU_SET(sched_getcpu(), &one);
    // Leaves pinned and workers at 0, so a failed call shows up in the checks below.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    pinned = platform::UsableProcessors();
    workers = text::WorkerCount(size_t{1} << 30, 1);
  });
  probe.join();
  EXPECT_GE(all, 1);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(workers, 1);
  // A second argument as large as the first leaves one worker; with 1 the processors and
  // kMaxWorkers set the bound.
  EXPECT_EQ(text::WorkerCount(size_t{1} << 30, size_t{1} << 30), 1);
  EXPECT_EQ(text::WorkerCount(size_t{1} << 30, 1), std::min(all, text::kMaxWorkers));
}

}  // namespace
