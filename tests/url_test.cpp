/*
 * Checks the URL encoder and decoders in two ways: tables of fixed inputs with the exact bytes or
 * error text expected, and random texts from fixed seeds. The Encode and Decode helpers fold
 * success and failure into one string, so a table row expects an error by writing "!" and the
 * message, and they check the output buffer on the way. The first random test demands a round trip
 * on short texts; the second compares long ones with plain reference versions. Encoding 0 is UTF-8
 * and 1 is GBK throughout.
 */
#include "tools/url.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/utf8.h"

namespace {

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

// Encoded text, or "!" and the message.
std::string Encode(std::u16string_view text, int encoding, bool keep, bool form) {
  text::HeapBuf out;
  text::ErrMessage message;
  if (!tools::UrlEncode(text.data(), static_cast<int32_t>(text.size()), encoding, keep, form, out, message.Buf())) {
    EXPECT_TRUE(out.IsNull());
    // The "!" cannot be mistaken for output: the encoder escapes "!" as %21 in both modes, so an
    // encoded text never starts with it.
    return std::string("!") + Utf8(message.View());
  }
  EXPECT_TRUE(message.View().empty());
  // The zero sits one past Length(), which does not count it, so the buffer can also be read as a
  // C string.
  EXPECT_EQ(out.Bytes()[out.Length()], 0);
  return std::string(out.AsBytes());
}

// Decoded bytes, or "!" and the message.
std::string Decode(const std::string& in, bool form) {
  text::HeapBuf out;
  text::ErrMessage message;
  if (!tools::UrlDecode(reinterpret_cast<const uint8_t*>(in.data()),
                        static_cast<int32_t>(in.size()), form, out, message.Buf())) {
    EXPECT_TRUE(out.IsNull());
    return std::string("!") + Utf8(message.View());
  }
  EXPECT_EQ(out.Bytes()[out.Length()], 0);
  return std::string(out.AsBytes());
}

TEST(UrlEncode, Table) {
  struct Row {
    std::u16string text;
    int encoding;
    bool keep, form;
    std::string out;
  };
  const std::u16string mixed = u"a b&c=d/e?f#g:h~i*j+k";
  // With keep on, "&", "=", "/", "?", "#" and ":" pass through, while "+" is still escaped as %2B
  // in each mode; otherwise a form decoder would read a literal plus as a space. Positions in the
  // GBK messages count from 1: the euro sign exists in GBK and takes position 1, so the emoji
  // after it is reported at 2.
  const Row rows[] = {
      {u"中文", 0, false, false, "%E4%B8%AD%E6%96%87"},
      {u"中文", 1, false, false, "%D6%D0%CE%C4"},
      {mixed, 0, false, false, "a%20b%26c%3Dd%2Fe%3Ff%23g%3Ah~i%2Aj%2Bk"},
      {mixed, 0, true, false, "a%20b&c=d/e?f#g:h~i%2Aj%2Bk"},
      {mixed, 0, false, true, "a+b%26c%3Dd%2Fe%3Ff%23g%3Ah~i%2Aj%2Bk"},
      {mixed, 1, true, true, "a+b&c=d/e?f#g:h~i%2Aj%2Bk"},
      {u"", 0, true, true, ""},
      {u"AZaz09-._~", 0, false, false, "AZaz09-._~"},
      // Only the six delimiters are kept.
      {u"+;,!*()[]'$@% ", 0, true, false, "%2B%3B%2C%21%2A%28%29%5B%5D%27%24%40%25%20"},
      {u"\t\n\x7F", 0, false, true, "%09%0A%7F"},
      {std::u16string(1, u'\0') + u"x", 0, false, false, "%00x"},
      {u"\xD800", 0, false, false, "%EF%BF%BD"},  // unpaired surrogate
      {u"😀", 0, false, false, "%F0%9F%98%80"},
      // Not in GBK: refused, not replaced by "?".
      {u"😀", 1, false, false, "!GBK 无法表示的字符：“😀”（U+1F600，位置 1）"},
      {u"€😀", 1, false, false, "!GBK 无法表示的字符：“😀”（U+1F600，位置 2）"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    EXPECT_EQ(Encode(r.text, r.encoding, r.keep, r.form), r.out);
  }
  // Zero-terminated text.
  text::HeapBuf out;
  text::ErrMessage message;
  // A length of -1 makes the encoder find the end of the text by its terminating zero.
  ASSERT_TRUE(tools::UrlEncode(u"a b", -1, 0, false, true, out, message.Buf()));
  EXPECT_EQ(out.AsBytes(), "a+b");
}

TEST(UrlDecode, Table) {
  const std::string incomplete = "!URL 解码失败：百分号转义不完整（位置 ";
  const std::string notHex = "!URL 解码失败：百分号后不是合法的两位十六进制（位置 ";
  struct Row {
    std::string in;
    bool form;
    std::string out;
  };
  // Error positions count encoded input bytes from 1 and point at the percent sign, so "%41%4"
  // fails at 4 although only one byte was decoded before it. Fewer than two bytes after the sign
  // is "incomplete"; two bytes that are not both hex digits is "not hex". In "ab%%41" the sign at
  // 3 is followed by "%4", hence the second message.
  const Row rows[] = {
      {"", false, ""},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2b", false, "+"},
      {"%2B", true, "+"},
      {"%41%42c", false, "ABc"},
      {"%e4%B8%aD", false, "中"},
      {"a b\r\n中/?#&=", false, "a b\r\n中/?#&="},  // copied unchanged
      {"%00", false, std::string(1, '\0')},
      {"100%", false, incomplete + "4）"},
      {"%4", false, incomplete + "1）"},
      {"a%2", false, incomplete + "2）"},
      {"%", false, incomplete + "1）"},
      {"%zz", false, notHex + "1）"},
      {"%g1", false, notHex + "1）"},
      {"%1g", false, notHex + "1）"},
      {"ab%%41", false, notHex + "3）"},
      {"%41%4", false, incomplete + "4）"},
      {"%41 %\xE4\xB8", true, notHex + "5）"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("input: " + r.in);
    EXPECT_EQ(Decode(r.in, r.form), r.out);
  }
  text::HeapBuf out;
  text::ErrMessage message;
  // A null pointer is refused even with length 0, whereas the empty string in the first row, a
  // valid pointer with length 0, decodes to nothing.
  EXPECT_FALSE(tools::UrlDecode(nullptr, 0, false, out, message.Buf()));
  EXPECT_EQ(Utf8(message.View()), "URL 编码输入为空");
  // The "%zz" behind the embedded zero would be an error if it were read, so success with "A "
  // shows that length -1 stops at the zero.
  const uint8_t zeroTerminated[] = "%41+\0%zz";
  ASSERT_TRUE(tools::UrlDecode(zeroTerminated, -1, true, out, message.Buf()));
  EXPECT_EQ(out.AsBytes(), "A ");
  // The message still held the null-input error from the call above; a successful call must leave
  // it empty.
  EXPECT_TRUE(message.View().empty());
}

TEST(UrlDecodeText, EncodingsAndStrictUtf8) {
  struct Row {
    std::string in;
    int encoding;
    bool form;
    std::string out;  // UTF-8 of the text, or "!" and the message
  };
  // The bytes D6 D0 CE C4 are "中文" in GBK but malformed as UTF-8, so the encoding number alone
  // decides between text and error. E4 B8 is a three-byte UTF-8 character cut short, yet a
  // complete GBK pair.
  const Row rows[] = {
      {"%E4%B8%AD%E6%96%87", 0, false, "中文"},
      {"%D6%D0%CE%C4", 1, false, "中文"},
      {"%D6%D0%CE%C4", 0, false, "!输入不是合法的 UTF-8 文本"},
      {"%E4%B8", 0, false, "!输入不是合法的 UTF-8 文本"},
      {"%E4%B8", 1, false, "涓"},  // GBK reads leniently
      {"a+%2B", 1, true, "a +"},
      {"%zz", 1, false, "!URL 解码失败：百分号后不是合法的两位十六进制（位置 1）"},
      {"", 0, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("input: " + r.in);
    text::HeapBuf out;
    text::ErrMessage message;
    bool ok = tools::UrlDecodeText(reinterpret_cast<const uint8_t*>(r.in.data()),
                                   static_cast<int32_t>(r.in.size()), r.encoding, r.form, out,
                                   message.Buf());
    EXPECT_EQ(ok ? Utf8(out.AsWide()) : std::string("!") + Utf8(message.View()), r.out);
    // The buffer is null exactly when the call fails; the empty input in the last row must
    // therefore give an empty but non-null result.
    EXPECT_EQ(out.IsNull(), !ok);
  }
}

// Whatever is encoded decodes back to the same text, and the encoded form holds only unreserved
// bytes, the escapes and what the switches allow.
TEST(UrlCodec, RandomTextsRoundTrip) {
  const uint32_t seed = 4242;
  // Values are taken from the generator with "%" because the standard fixes the output of mt19937
  // but not that of the distribution classes, so a failing seed and round can be replayed.
  std::mt19937 rng(seed);
  const std::u16string pool = u"aZ09-._~ +%&=/?#:;,!*()[]\t\n中文表😀\x7F";
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    size_t length = rng() % 40;
    while (text.size() < length) {
      size_t at = rng() % pool.size();
      text += pool[at];
      // The emoji takes two units in the pool, so drawing its high half also appends the low half;
      // the text may end up one unit longer than length. Drawing the low half directly leaves it
      // unpaired, which the last comparison covers because it expects Utf8(text).
      if (pool[at] >= 0xD800 && pool[at] <= 0xDBFF) text += pool[at + 1];
    }
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    // The two low bits of the round number walk through the four combinations of switches, 75
    // rounds each.
    bool keep = round & 1, form = round & 2;
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    std::string encoded = Encode(text, 0, keep, form);
    for (size_t i = 0; i < encoded.size(); ++i) {
      char c = encoded[i];
      bool allowed = std::isalnum(static_cast<unsigned char>(c)) ||
                     std::string_view("-._~%").find(c) != std::string_view::npos ||
                     (keep && std::string_view(":/?&=#").find(c) != std::string_view::npos) ||
                     (form && c == '+');
      // This also catches a refused encoding, since the "!" that Encode then puts first is not an
      // allowed byte.
      ASSERT_TRUE(allowed) << encoded;
      if (c == '%') {
        // An escape must be whole before its two digits are read below.
        ASSERT_LT(i + 2, encoded.size());
        // Lower-case digits have to be caught here: the decoder accepts both cases, so the round
        // trip would not notice them.
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
                    !std::islower(static_cast<unsigned char>(encoded[i + 1])) &&
                    !std::islower(static_cast<unsigned char>(encoded[i + 2])));
      }
    }
    EXPECT_EQ(Decode(encoded, form), Utf8(text));
  }
}

// The plain definition beside the engines, on long texts whose runs and pieces cross the encoder's
// sixteen-unit blocks and the text decoder's 16 KiB pieces: every UTF-8 byte outside the allowed
// set escaped; decoding as the bytes decoded whole, then read as strict UTF-8.
std::string NaiveEncode(std::u16string_view text, bool keep, bool form) {
  std::string out;
  for (unsigned char c : Utf8(text)) {
    // The range check keeps bytes of multi-byte characters out even if the locale counts them as
    // letters. A byte that reaches the last branch is split into two digits: 0xE4 gives 14 and 4,
    // hence "%E4".
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
    else if (std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos) out += static_cast<char>(c);
    else if (keep && std::string_view(":/?&=#").find(static_cast<char>(c)) != std::string_view::npos) out += static_cast<char>(c);
    else if (form && c == ' ') out += '+';
    else out += std::string("%") + "0123456789ABCDEF"[c >> 4] + "0123456789ABCDEF"[c & 15];
  }
  return out;
}

std::string NaiveDecodeText(const std::string& in, bool form) {
  text::HeapBuf bytes;
  text::ErrMessage message;
  if (!tools::UrlDecode(reinterpret_cast<const uint8_t*>(in.data()),
                        static_cast<int32_t>(in.size()), form, bytes, message.Buf())) {
    // Escapes are checked over the whole input before any UTF-8 is, so a bad escape near the end
    // wins over malformed text near the start. The decoder that works in pieces must report the
    // same error.
    return "!" + Utf8(message.View());
  }
  std::u16string units;
  if (!text::Utf8ToUtf16Strict(bytes.AsBytes(), units)) return "!输入不是合法的 UTF-8 文本";
  return Utf8(units);
}

TEST(UrlCodec, LongTextsAgreeWithThePlainDefinition) {
  const uint32_t seed = 977;
  std::mt19937 rng(seed);
  // The characters around U+07FF and U+0800 sit where UTF-8 grows from two bytes to three.
  // Surrogate halves are drawn one by one here, so both unpaired halves and accidental pairs
  // occur.
  const std::u16string pool = u"aZ09-._~ +%&=/?#:;,!*()\t\x7F\u00E9\u07FF\u0800中文\uFFFD\xD83D\xDE00\xD800\xDC00";
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round));
    std::u16string text;
    // Two thirds of the rounds draw a length below 40000, the rest below 100.
    const size_t length = rng() % 3 ? rng() % 40000 : rng() % 100;
    while (text.size() < length) {
      // Runs of letters, so that whole sixteen-unit blocks are copied too.
      if (rng() % 3 == 0) text.append(rng() % 40, static_cast<char16_t>(u'a' + rng() % 26));
      else text += pool[rng() % pool.size()];
    }
    const bool keep = round & 1, form = round & 2;
    const std::string encoded = Encode(text, 0, keep, form);
    ASSERT_EQ(encoded, NaiveEncode(text, keep, form));

    // Decoding: the encoded text, then with raw and malformed bytes and a bad escape planted.
    std::string in = encoded;
    // The planted bytes may land inside an existing escape and change which error results; that is
    // fine, as the expected value is computed from the same altered input. The empty check avoids
    // a remainder by zero. Rounds divisible by 4 stay unaltered.
    if (round % 4 == 1 && !in.empty()) in.insert(rng() % in.size(), "\xE4\xB8");
    if (round % 4 == 2 && !in.empty()) in.insert(rng() % in.size(), "%E4");
    if (round % 8 == 3 && !in.empty()) in.insert(rng() % in.size(), "%G0");
    if (round % 8 == 7) in += "%4";
    text::HeapBuf out;
    text::ErrMessage message;
    const bool ok = tools::UrlDecodeText(reinterpret_cast<const uint8_t*>(in.data()),
                                         static_cast<int32_t>(in.size()), 0, form, out,
                                         message.Buf());
    ASSERT_EQ(ok ? Utf8(out.AsWide()) : "!" + Utf8(message.View()), NaiveDecodeText(in, form));
    if (ok) {
      // For decoded text Length() counts UTF-16 units, not bytes.
      EXPECT_EQ(out.Wide()[out.Length()], 0);
    }
  }
}

}  // namespace
