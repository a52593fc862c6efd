#include "text/gbk.h"
#include "harness/test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using harness::Hex;

using std::string_literals::operator""s;

std::string Hex(std::u16string_view units) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t u : units) {
    if (!out.empty()) out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(u >> shift) & 15];
  }
  return out;
}

struct DecodeCase {
  std::string bytes;
  std::u16string text;
};

TEST(GbkDecode, CaseTable) {
  const DecodeCase cases[] = {
      {"", u""},
      {"plain ASCII, \x01\x7F", u"plain ASCII, \x01\x7F"},
      {"\0a\0"s, u"\0a\0"s},
      {"\xD6\xD0\xCE\xC4", u"中文"},
      {"\x80", u"\u20AC"},
      {"1\x80=\xD6\xD0", u"1\u20AC=中"},
      // First and last pairs of the table, and the code page's own choices over GB2312.
      {"\x81\x40", u"\u4E02"},
      {"\xFE\x4F", u"\uFA29"},
      {"\xA1\xA4\xA1\xAA\xA8\x44", u"\u00B7\u2014\u2015"},
      {"\xA1\xA1\xA3\xA1\xA8\xA6", u"\u3000\uFF01\u00E9"},
      // The user-defined areas give private-use code points, as MultiByteToWideChar(936) does
      // (checked under Wine): the first and last pair of each area, and an ASCII trail.
      {"\xAA\xA1x", u"\uE000x"},
      {"\xAF\xFE", u"\uE233"},
      {"\xF8\xA1\xF9\xA1", u"\uE234\uE292"},
      {"\xFE\xFE", u"\uE4C5"},
      {"\xA1\x40x", u"\uE4C6x"},
      {"\xA1\x7E\xA1\x80\xA2\x40", u"\uE504\uE505\uE526"},
      {"\xA6\x40\xA7\xA0", u"\uE6A6\uE765"},
      // Other well-formed pairs without a mapping are consumed whole, ASCII trail or not.
      {"\xA2\xAB", u"\uFFFD"},
      {"\xA8\x7Fx", u"\uFFFD\x7Fx"},
      // A lone lead at the end.
      {"\x81", u"\uFFFD"},
      {"ab\xD6", u"ab\uFFFD"},
      {"\xD6\xD0\xD6", u"中\uFFFD"},
      // An invalid ASCII trail is read again as a character of its own.
      {"\xC3\x28", u"\uFFFD("},
      {"\x81\x3F", u"\uFFFD?"},
      {"\x81\x7F", u"\uFFFD\x7F"},
      {"\xD6\r\n", u"\uFFFD\r\n"},
      {"\xD6\0x"s, u"\uFFFD\0x"s},
      {"\xD6\xD6\xD0", u"种\uFFFD"},  // D6 D6 is a pair; D0 is then a lone lead
      // 0xFF starts nothing and cannot follow a lead; a lead followed by it is one U+FFFD.
      {"\xFF", u"\uFFFD"},
      {"\xFF\x41", u"\uFFFDA"},
      {"\xFF\xD6\xD0", u"\uFFFD中"},
      {"\xD6\xFF", u"\uFFFD"},
      {"\xD6\xFF\xD0", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(text::GbkToUtf16(c.bytes)), Hex(c.text)) << "bytes: " << Hex(c.bytes);
  }
}

struct EncodeCase {
  std::u16string text;
  std::string bytes;
};

TEST(GbkEncode, CaseTable) {
  const EncodeCase cases[] = {
      {u"", ""},
      {u"plain ASCII, \x01\x7F", "plain ASCII, \x01\x7F"},
      {u"\0a\0"s, "\0a\0"s},
      {u"中文", "\xD6\xD0\xCE\xC4"},
      {u"\u20AC5", "\x80" "5"},
      {u"\u00B7\u2014\u2015", "\xA1\xA4\xA1\xAA\xA8\x44"},
      {u"\u3000\uFF01\u00E9\u00A4", "\xA1\xA1\xA3\xA1\xA8\xA6\xA1\xE8"},
      {u"\u4E02\uFA29", "\x81\x40\xFE\x4F"},
      // No GBK form: Thai, the won sign, U+0080, private use past the user-defined areas, U+FFFD,
      // U+30FB (which the table does not take back from A1A4).
      {u"a\u0E01b\u20A9c\u0080d\uE766e\uFFFDf\u30FB", "a?b?c?d?e?f?"},
      // The user-defined areas' private-use code points go back to their pairs.
      {u"\uE000\uE233\uE234\uE4C5\uE4C6\uE504\uE505\uE765", "\xAA\xA1\xAF\xFE\xF8\xA1\xFE\xFE\xA1\x40\xA1\x7E\xA1\x80\xA7\xA0"},
      // A supplementary character is one "?" per code point.
      {u"x\U0001F600y", "x?y"},
      {u"\U0001F600\U0001F600", "??"},
      {u"\U00020000中", "?\xD6\xD0"},
      // Unpaired surrogates.
      {u"\xD83D", "?"},
      {u"a\xD83D", "a?"},
      {u"\xDE00z", "?z"},
      {u"\xD83D\xD83D\xDE00", "??"},
      {u"\xDE00\xD83D", "??"},
      {u"\xD83Dq\xDE00", "?q?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(text::Utf16ToGbk(c.text)), Hex(c.bytes)) << "text: " << Hex(c.text);
  }
}

TEST(GbkCodec, EmptyViewsWithNullData) {
  EXPECT_TRUE(text::GbkToUtf16(std::string_view(nullptr, 0)).empty());
  EXPECT_TRUE(text::Utf16ToGbk(std::u16string_view(nullptr, 0)).empty());
}

std::vector<unsigned> TrailBytes() {
  std::vector<unsigned> trails;
  for (unsigned t = 0x40; t <= 0xFE; ++t) {
    if (t != 0x7F) trails.push_back(t);
  }
  return trails;
}

// Every two-byte code: a mapped one encodes back to itself, and the number mapped is the
// 21,791 of the published table. Decoding them all at once must give the same units.
TEST(GbkCodec, EveryMappedPairRoundTrips) {
  int mapped = 0;
  std::string all;
  std::u16string expected;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail : TrailBytes()) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string text = text::GbkToUtf16(pair);
      ASSERT_EQ(text.size(), 1u) << Hex(pair);
      all += pair;
      expected += text;
      if (text[0] == u'\uFFFD') continue;
      ++mapped;
      EXPECT_GE(text[0], 0x80) << Hex(pair);
      EXPECT_FALSE(text[0] >= 0xD800 && text[0] <= 0xDFFF) << Hex(pair);
      EXPECT_EQ(Hex(text::Utf16ToGbk(text)), Hex(pair)) << "U+" << Hex(text);
    }
  }
  EXPECT_EQ(mapped, 21791 + 1894);  // the table's pairs and the user-defined areas
  EXPECT_EQ(text::GbkToUtf16(all), expected);
}

// Every BMP character either encodes to something that decodes back to it, or to "?".
TEST(GbkCodec, EveryBmpCharacterEncodesToItselfOrQuestionMark) {
  int mapped = 0;
  for (unsigned cp = 0x80; cp <= 0xFFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::u16string text(1, static_cast<char16_t>(cp));
    const std::string bytes = text::Utf16ToGbk(text);
    if (bytes == "?") continue;
    ++mapped;
    ASSERT_TRUE(bytes.size() == 2 || (cp == 0x20AC && bytes == "\x80")) << "U+" << Hex(text);
    EXPECT_EQ(text::GbkToUtf16(bytes), text) << "U+" << Hex(text);
  }
  EXPECT_EQ(mapped, 21791 + 1 + 1894);  // the pairs, the euro sign, the user-defined areas
}

// Plain oracles beside the block-wise ASCII paths: the same rules one sequence at a time, with
// the mapping of a single pair or unit taken from the codec itself.
std::u16string NaiveDecode(std::string_view bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
    } else if (b == 0x80) {
      out += u'\u20AC';
      ++i;
    } else if (b == 0xFF || i + 1 == bytes.size()) {
      out += u'\uFFFD';
      ++i;
    } else {
      const auto t = static_cast<unsigned char>(bytes[i + 1]);
      const bool validTrail = t >= 0x40 && t != 0x7F && t != 0xFF;
      if (validTrail) {
        out += text::GbkToUtf16(bytes.substr(i, 2));
        i += 2;
      } else {
        out += u'\uFFFD';
        i += t < 0x80 ? 1 : 2;
      }
    }
  }
  return out;
}

std::string NaiveEncode(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool high = u >= 0xD800 && u <= 0xDBFF;
    if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out += '?';
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += '?';
    } else {
      out += text::Utf16ToGbk(units.substr(i, 1));
    }
  }
  return out;
}

// Mostly ASCII with runs of other bytes, so that blocks break at every position.
TEST(GbkCodec, MatchesPlainOracleOnRandomInput) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    const size_t length = rng() % 300;
    std::string bytes;
    std::u16string units;
    for (size_t i = 0; i < length; ++i) {
      const unsigned kind = rng() % 8;
      bytes += static_cast<char>(kind < 5 ? rng() % 0x80 : rng() % 0x100);
      switch (kind) {
        case 5: units += static_cast<char16_t>(0x4E00 + rng() % 0x5200); break;
        case 6: units += static_cast<char16_t>(0xD800 + rng() % 0x800); break;
        case 7: units += static_cast<char16_t>(0x80 + rng() % 0xFF80); break;
        default: units += static_cast<char16_t>(rng() % 0x80); break;
      }
    }
    ASSERT_EQ(Hex(text::GbkToUtf16(bytes)), Hex(NaiveDecode(bytes))) << "seed " << seed;
    ASSERT_EQ(Hex(text::Utf16ToGbk(units)), Hex(NaiveEncode(units))) << "seed " << seed;
  }
}

}  // namespace
