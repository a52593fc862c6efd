/*
 * Checks Base64 encoding, decoding, detection and the file variants against fixed tables, then
 * against simple reference loops and long random inputs. The Encode and Decode helpers turn the
 * buffer-and-message calls into plain strings, so a table row can state either the bytes or the
 * exact error text. Several tests reuse one output buffer and one message across calls on purpose,
 * which shows that a call leaves nothing of the previous result behind. Random data comes from
 * fixed seeds, so a failure repeats. The file tests build on fixtures and also check whether an
 * output file exists afterwards.
 */
#include "tools/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness/cli_harness.h"
#include "text/utf8.h"
#include "tools/base64_core.h"

namespace {

using tools::Base64Options;

// The pointer borrows the string's storage, so the string must outlive the call that receives it.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
// An explicit length keeps embedded zero bytes as input; only the tests that pass -1 rely on a
// terminator.
int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }
std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

std::string Encode(const std::string& bytes, Base64Options options = {}) {
  text::HeapBuf out;
  text::ErrMessage message;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a string.
  EXPECT_TRUE(tools::Base64Encode(U8(bytes), Len(bytes), &options, out, message.Buf()));
  return std::string(out.AsBytes());
}

// Decoded bytes, or "!" and the message.
std::string Decode(const std::string& input) {
  text::HeapBuf out;
  text::ErrMessage message;
  if (!tools::Base64Decode(U8(input), Len(input), out, message.Buf())) {
    // A failed decode must leave the buffer null, not empty, since an empty block is the valid
    // result for blank input.
    EXPECT_TRUE(out.IsNull());
    return std::string("!") + Utf8(message.View());
  }
  EXPECT_TRUE(message.View().empty());
  // Reads the byte just past the reported length: the block carries a zero terminator that
  // Length() does not count, even when the length is 0.
  EXPECT_EQ(out.Bytes()[out.Length()], 0);
  return std::string(out.AsBytes());
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  // One draw per byte, keeping the low eight bits. mt19937's sequence is fixed by the C++
  // standard, so a seed gives the same bytes everywhere.
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Base64Encode, Table) {
  struct Row {
    std::string in;
    bool urlSafe, noPad;
    std::string out;
  };
  // The bytes FB FF split into the six-bit values 62, 63 and 60, so these rows use both characters
  // in which the alphabets differ: "+/8" against "-_8". The all-zero row needs an explicit count,
  // because a plain literal would end at its first zero byte.
  const Row rows[] = {
      {"", false, false, ""},
      {"", true, true, ""},
      {"a", false, false, "YQ=="},
      {"a", false, true, "YQ"},
      {"ab", false, false, "YWI="},
      {"ab", false, true, "YWI"},
      {"abc", false, false, "YWJj"},
      {"abc", true, true, "YWJj"},
      {"\xFB\xFF", false, false, "+/8="},
      {"\xFB\xFF", true, false, "-_8="},
      {"\xFB\xFF", true, true, "-_8"},
      {"中文", false, false, "5Lit5paH"},
      {"\xD6\xD0\xCE\xC4", false, false, "1tDOxA=="},
      {"\xD6\xD0\xCE\xC4", false, true, "1tDOxA"},
      {std::string("\0\0\0\0", 4), false, false, "AAAAAA=="},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    EXPECT_EQ(Encode(r.in, {r.urlSafe, r.noPad}), r.out);
  }
}

TEST(Base64Encode, BadArgumentsAndAbsentOptions) {
  text::HeapBuf out;
  text::ErrMessage message;
  const uint8_t abc[] = {'a', 'b', 'c'};
  // Encoding raw bytes takes no -1 shorthand, unlike decoding and the text variant, where -1 means
  // zero-terminated input.
  EXPECT_FALSE(tools::Base64Encode(abc, -1, nullptr, out, message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "Base64 编码参数非法");
  EXPECT_TRUE(out.IsNull());
  EXPECT_FALSE(tools::Base64Encode(nullptr, 3, nullptr, out, message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "Base64 编码参数非法");
  // No bytes at all is the empty text, a real terminated block.
  ASSERT_TRUE(tools::Base64Encode(nullptr, 0, nullptr, out, message.Buf()));
  EXPECT_FALSE(out.IsNull());
  EXPECT_EQ(out.Length(), 0);
  EXPECT_TRUE(message.View().empty());
  // Absent options: standard alphabet with padding.
  const uint8_t fbff[] = {0xFB, 0xFF};
  ASSERT_TRUE(tools::Base64Encode(fbff, 2, nullptr, out, message.Buf()));
  EXPECT_EQ(out.AsBytes(), "+/8=");
}

TEST(Base64Decode, Table) {
  // The leading "!" is the mark Decode puts before a message. Prefixes that end in an open bracket
  // get a position from the row, counted from 1 in input bytes; the other messages carry none.
  const std::string illegal = "!Base64 非法：包含非法字符（位置 ";
  const std::string padPlace = "!Base64 非法：'=' 出现位置不合法（位置 ";
  const std::string afterPad = "!Base64 非法：填充符 '=' 之后仍有多余字符（位置 ";
  // One leftover character holds only six bits, too few for a byte.
  const std::string remOne = "!Base64 非法：有效字符数除以 4 余 1";
  // Applies to an unpadded three-character tail, whose last two bits belong to no byte. "YWI" ends
  // in I = 8 = 001000 and passes; "YWJ" ends in J = 9 = 001001 and is refused.
  const std::string notCanonical = "!Base64 非法：结尾多余位不为 0（不是规范编码）";
  const std::string padCount = "!Base64 非法：填充符个数与有效字符数不匹配";
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"YWJj", "abc"},
      {"YQ==", "a"},
      {"YQ", "a"},
      {"YR", "a"},  // the unused bits of a two-character tail are not examined
      {"YWI", "ab"},
      {"YWJ", notCanonical},
      {"YWJ=", "ab"},  // padded: not examined either
      {"Y", remOne},
      {"YWJjY", remOne},
      {"Y===", padPlace + "2）"},
      {"=", padPlace + "1）"},
      {"YQ===", padPlace + "5）"},
      {"YQ=", padCount},
      {"YWJ==", padCount},
      {"QUJD=", padPlace + "5）"},
      {"YQ==YQ==", afterPad + "5）"},
      {"YQ=x", afterPad + "4）"},
      {"YQ=!", afterPad + "4）"},  // after padding every other byte is "after padding"
      {"YQ==\n", "a"},
      {"YQ!=", illegal + "3）"},
      {"YQ\x80=", illegal + "3）"},
      {"YQ\xFF", illegal + "3）"},
      {std::string("YQ\0=", 4), illegal + "3）"},
      {"YQ.=", illegal + "3）"},
      // Both alphabets in one pass.
      {"+/8=", "\xFB\xFF"},
      {"-_8=", "\xFB\xFF"},
      {"+_8=", "\xFB\xFF"},
      {"-/8=", "\xFB\xFF"},
      {"PDw_Pz4+", "<<?\?>>"},
      // Blanks anywhere, even between the two "=", and they count in positions.
      {" Y W\tJ\r\nj ", "abc"},
      {"YQ=\r\n=", "a"},
      {"Y Q = =", "a"},
      {"  \n Y!", illegal + "6）"},
      {"Y\n\n=", padPlace + "4）"},
      {"YQ= =\r\nA", afterPad + "8）"},
      {"1tDOxA==", "\xD6\xD0\xCE\xC4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("input: " + r.in);
    EXPECT_EQ(Decode(r.in), r.out);
  }
}

TEST(Base64Decode, AbsentAndZeroTerminatedInput) {
  text::HeapBuf out;
  text::ErrMessage message;
  EXPECT_FALSE(tools::Base64Decode(nullptr, 4, out, message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "Base64 输入为空");
  // Null is refused even with length 0, whereas the encoder accepts that pair as empty text.
  EXPECT_FALSE(tools::Base64Decode(nullptr, 0, out, message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "Base64 输入为空");
  const uint8_t text[] = "YWJj\0YQ==";
  // With -1 the input ends at the first zero byte, so "YQ==" behind it is not read. Given an
  // explicit length, a zero byte is an illegal character, as in the table above.
  ASSERT_TRUE(tools::Base64Decode(text, -1, out, message.Buf()));
  EXPECT_EQ(out.AsBytes(), "abc");
  // A call after a failure starts clean.
  EXPECT_TRUE(message.View().empty());
}

TEST(Base64Decode, ComposedMessageKeepsCapacityRule) {
  text::HeapBuf out;
  // "Base64 非法：" is exactly 10 units, which is the limit of 12 - 2, so the pieces that would name
  // the fault and its position are dropped.
  char16_t units[12];
  text::ErrBuf small(units, 12);
  const std::string input = "YQ!=";
  EXPECT_FALSE(tools::Base64Decode(U8(input), Len(input), out, small));
  // Pieces are appended while fewer than capacity - 2 units are written.
  EXPECT_EQ(Utf8(small.View()), "Base64 非法：");
}

// The block paths (vector kernel, whole groups, threads for large inputs) against the plain loops.
TEST(Base64Codec, FastPathsMatchReferenceLoops) {
  std::mt19937 rng(20261217);
  std::vector<size_t> sizes;
  for (size_t n = 0; n < 200; ++n) sizes.push_back(n);
  // The sizes up to 199 cover short tails of each kind. Of the larger ones, 1000 leaves one byte
  // over after groups of three, 4095 none, and the other three two bytes.
  sizes.insert(sizes.end(), {1000, 4095, 65537, (4u << 20) + 1, (9u << 20) + 2});
  for (size_t n : sizes) {
    SCOPED_TRACE("size " + std::to_string(n) + " seed 20261217");
    std::string bytes = RandomBytes(rng, n);
    // Two of the four option pairs are enough to cover both alphabets and both padding modes.
    for (Base64Options o : {Base64Options{false, false}, Base64Options{true, true}}) {
      // EncodeInto receives no output size, so the buffer must be exactly this long: one byte
      // needs 4 characters padded and 2 without padding.
      size_t length = static_cast<size_t>(tools::base64_core::EncodedLength(n, o.noPad));
      std::string fast(length, '\0'), slow(length, '\0');
      tools::base64_core::EncodeInto(U8(bytes), n, o, reinterpret_cast<uint8_t*>(fast.data()));
      tools::base64_core::EncodeReference(U8(bytes), n, o, reinterpret_cast<uint8_t*>(slow.data()));
      ASSERT_EQ(fast, slow);
      // The round trip goes through the public decoder, so it covers padded and unpadded tails at
      // these sizes too.
      ASSERT_EQ(Decode(fast), bytes);
    }
  }
}

// A fault planted anywhere in a long clean text is found at its own position, whether it lies in
// the first, a middle or the last share of the work.
TEST(Base64Decode, PlantedFaultPositionsInLongText) {
  std::mt19937 rng(7);
  std::string bytes = RandomBytes(rng, (6u << 20) + 1);
  std::string clean = Encode(bytes);
  ASSERT_EQ(Decode(clean), bytes);
  // The text is 8388612 characters long and ends in "==". The last place, size - 5, is the final
  // character of the group before that one, so the fault stays clear of the padding.
  const size_t places[] = {0, 1, 31, 32, 1000003, clean.size() / 2, clean.size() * 7 / 8,
                           clean.size() - 5};
  for (size_t at : places) {
    for (char bad : {'!', '\x80'}) {
      SCOPED_TRACE("fault at " + std::to_string(at));
      std::string text = clean;
      text[at] = bad;
      EXPECT_EQ(Decode(text), "!Base64 非法：包含非法字符（位置 " + std::to_string(at + 1) + "）");
    }
  }
  // A stray "=" after the first character of a group, and blanks that only move positions.
  std::string text = clean;
  // Index 1000001 is the second character of its group (remainder 1 after division by 4), where
  // "=" is not allowed. The misplaced sign is reported, not the characters that follow it.
  text[1000001] = '=';
  EXPECT_EQ(Decode(text), "!Base64 非法：'=' 出现位置不合法（位置 1000002）");
  std::string wrapped;
  for (size_t i = 0; i < clean.size(); i += 76) wrapped += clean.substr(i, 76) + "\r\n";
  EXPECT_EQ(Decode(wrapped), bytes);
  // The last ten bytes are eight characters and the closing line break, so this overwrites a
  // character and not a blank. The expected position, size - 9, counts the line breaks before it.
  wrapped[wrapped.size() - 10] = '#';
  EXPECT_EQ(Decode(wrapped), "!Base64 非法：包含非法字符（位置 " +
                                 std::to_string(wrapped.size() - 9) + "）");
}

TEST(Base64Text, EncodingsBothWays) {
  struct Row {
    std::u16string text;
    int encoding;
    std::string base64;
  };
  // Encoding 0 is UTF-8 and 1 is GBK: the same two characters give six bytes in one and four in
  // the other. Pure ASCII is the same in both.
  const Row rows[] = {
      {u"中文", 0, "5Lit5paH"},
      {u"中文", 1, "1tDOxA=="},
      {u"abc", 1, "YWJj"},
      {u"", 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.base64);
    text::HeapBuf out;
    text::ErrMessage message;
    ASSERT_TRUE(tools::Base64EncodeText(r.text.data(), static_cast<int32_t>(r.text.size()),
                                        r.encoding, nullptr, out, message.Buf()));
    EXPECT_EQ(out.AsBytes(), r.base64);
    text::HeapBuf wide;
    ASSERT_TRUE(tools::Base64DecodeText(U8(r.base64), Len(r.base64), r.encoding, wide,
                                        message.Buf()));
    EXPECT_EQ(wide.AsWide(), r.text);
  }
  // Zero-terminated text; GBK Base64 read as UTF-8 fails with the strict decoder's message.
  text::HeapBuf out;
  text::ErrMessage message;
  ASSERT_TRUE(tools::Base64EncodeText(u"中文", -1, 0, nullptr, out, message.Buf()));
  EXPECT_EQ(out.AsBytes(), "5Lit5paH");
  const std::string gbk = "1tDOxA==";
  // The Base64 itself is well formed; the failure comes from the text step, because D6 opens a
  // two-byte UTF-8 sequence and D0 cannot continue it.
  EXPECT_FALSE(tools::Base64DecodeText(U8(gbk), Len(gbk), 0, out, message.Buf()));
  EXPECT_TRUE(out.IsNull());
  EXPECT_EQ(Utf8(message.View()), "输入不是合法的 UTF-8 文本");
  const std::string bad = "YQ!=";
  EXPECT_FALSE(tools::Base64DecodeText(U8(bad), Len(bad), 1, out, message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "Base64 非法：包含非法字符（位置 3）");
}

TEST(Base64Detect, Table) {
  struct Row {
    std::string in;
    int kind;
  };
  // Kind 1 is the standard alphabet, 2 the URL-safe one and 0 no match. Text with none of the four
  // distinguishing characters counts as standard. The decoded bytes decide as well: "test" gives
  // B5 EB 2D, which cannot start UTF-8 text, and "AAEC" gives 00 01 02.
  const Row rows[] = {
      {"QUJD", 1},
      {"PDw_Pz4-", 2},
      {"PDw/Pz4+", 1},
      {"PDw_Pz4+", 1},  // both alphabets: standard
      {"+_8=", 0},      // decodes to bytes that are not UTF-8
      {"hello", 0},     // five characters
      {"test", 0},      // decodes to bytes that are not UTF-8
      {"1tDOxA==", 0},  // GBK text
      {"5Lit5paH", 1},  // UTF-8 text
      {"", 0},
      {"QUJ", 0},
      {" \r\n QUJD \t", 1},  // blanks trimmed at both ends
      {"QU JD", 0},          // inner blanks count: five characters
      {"QU  JD", 1},
      {"AAEC", 0},  // control bytes
      {"CQo=", 1},  // tab and line feed are text
      {"fw==", 0},  // 0x7F
      {"QUJD!", 0},
      {"YWJjYWJ", 0},  // not canonical
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("input: " + r.in);
    EXPECT_EQ(tools::Base64Detect(U8(r.in), Len(r.in)), r.kind);
  }
  EXPECT_EQ(tools::Base64Detect(nullptr, 4), 0);
  const uint8_t zeroTerminated[] = "PDw_Pz4-";
  EXPECT_EQ(tools::Base64Detect(zeroTerminated, -1), 2);
}

class Base64Files : public ::testing::Test {
 protected:
  // Names are held as UTF-8 strings for the harness and std::filesystem, and converted only for
  // the calls under test.
  static std::u16string Path(const std::string& p) { return text::Utf8ToUtf16Lenient(p); }
};

TEST_F(Base64Files, EncodeFile) {
  std::string path = harness::WriteFixture("in.bin", "\xFB\xFF\x01");
  std::string empty = harness::WriteFixture("empty.bin", "");
  text::HeapBuf out;
  text::ErrMessage message;
  Base64Options urlSafe{true, false};
  ASSERT_TRUE(tools::Base64EncodeFile(Path(path), &urlSafe, out, message.Buf()));
  // FB FF 01 splits into 62, 63, 60 and 1, hence "-_8B" with no padding.
  EXPECT_EQ(out.AsBytes(), "-_8B");
  ASSERT_TRUE(tools::Base64EncodeFile(Path(empty), nullptr, out, message.Buf()));
  EXPECT_EQ(out.Length(), 0);
  EXPECT_FALSE(tools::Base64EncodeFile(Path(harness::FixtureDir() + "/none"), nullptr, out,
                                       message.Buf()));
  EXPECT_TRUE(out.IsNull());
  EXPECT_EQ(Utf8(message.View()), "无法打开输入文件");
}

TEST_F(Base64Files, DecodeToFile) {
  const std::string dir = harness::FixtureDir();
  struct Row {
    std::string input;
    std::string message;  // empty: success
    std::string written;
  };
  // Blank or empty input is a success and must create an empty file.
  const Row rows[] = {
      {"5Lit5paH", "", "中文"},
      {"\r\n", "", ""},
      {"", "", ""},
      {"YQ!=", "Base64 非法：包含非法字符（位置 3）", ""},
      {"Y", "Base64 非法：有效字符数除以 4 余 1", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("input: " + r.input);
    std::string in = harness::WriteFixture("in.txt", r.input);
    std::string out = dir + "/out.bin";
    // Without this, the file left by an earlier successful row would make the existence check fail
    // for a malformed one.
    std::filesystem::remove(out);
    text::ErrMessage message;
    bool ok = tools::Base64DecodeToFile(Path(in), Path(out), message.Buf());
    EXPECT_EQ(Utf8(message.View()), r.message);
    EXPECT_EQ(ok, r.message.empty());
    // A malformed input never creates the output file.
    EXPECT_EQ(std::filesystem::exists(out), ok);
    if (ok) {
      EXPECT_EQ(harness::ReadWholeFile(out), r.written);
    }
  }
  text::ErrMessage message;
  std::string in = harness::WriteFixture("in.txt", "YWJj");
  EXPECT_FALSE(tools::Base64DecodeToFile(Path(dir + "/none"), Path(dir + "/o"), message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "无法打开输入文件");
  EXPECT_FALSE(tools::Base64DecodeToFile(Path(in), Path(dir + "/no/such/dir/o"), message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "无法创建输出文件");
  // Input and output may be the same file: it is read whole before it is replaced.
  ASSERT_TRUE(tools::Base64DecodeToFile(Path(in), Path(in), message.Buf()));
  EXPECT_EQ(harness::ReadWholeFile(in), "abc");
}

// Files larger than one read piece: positions and group state carry across pieces.
TEST_F(Base64Files, DecodeToFileAcrossPieces) {
  std::mt19937 rng(11);
  std::string bytes = RandomBytes(rng, (7u << 20) + 2);
  std::string wrapped;
  std::string clean = Encode(bytes);
  // Each line takes 77 bytes, so a first piece of 4 MiB ends 37 characters into a line. That is
  // one character into a group, which the next piece has to complete.
  for (size_t i = 0; i < clean.size(); i += 76) wrapped += clean.substr(i, 76) + "\n";
  std::string in = harness::WriteFixture("big.txt", wrapped);
  std::string out = harness::FixtureDir() + "/big.bin";
  text::ErrMessage message;
  ASSERT_TRUE(tools::Base64DecodeToFile(Path(in), Path(out), message.Buf()));
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
  EXPECT_TRUE(harness::ReadWholeFile(out) == bytes);
  size_t at = (4u << 20) + 3;  // just past the first piece
  while (wrapped[at] == '\n') ++at;
  wrapped[at] = '~';
  harness::WriteFixture("big.txt", wrapped);
  // Removes the result of the successful run, so the last check can tell that the failed one
  // created nothing.
  std::filesystem::remove(out);
  EXPECT_FALSE(tools::Base64DecodeToFile(Path(in), Path(out), message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "Base64 非法：包含非法字符（位置 " + std::to_string(at + 1) + "）");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
