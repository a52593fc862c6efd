// Every URL kernel the machine has against a plain reference, on random inputs: every byte value,
// lengths around the vector widths, runs that start and end anywhere in a block, bad escapes and
// malformed UTF-8.
#include "tools/url_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/gbk.h"
#include "text/utf8.h"

namespace {

using tools::url::Kernel;

std::vector<Kernel> Kernels() {
  std::vector<Kernel> kernels;
  for (Kernel k : {Kernel::kScalar, Kernel::kSsse3}) {
    if (tools::url::Supported(k)) kernels.push_back(k);
  }
  return kernels;
}

std::string Name(Kernel k) { return k == Kernel::kScalar ? "scalar" : "ssse3"; }

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }

std::string RefEscape(std::string_view bytes, bool keep, bool form) {
  const std::string_view unreserved = "-._~", kept = ":/?&=#";
  std::string out;
  for (unsigned char c : bytes) {
    const bool copy = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      (c && unreserved.find(static_cast<char>(c)) != std::string_view::npos) ||
                      (keep && c && kept.find(static_cast<char>(c)) != std::string_view::npos);
    if (copy) out += static_cast<char>(c);
    else if (form && c == ' ') out += '+';
    else out += std::string("%") + "0123456789ABCDEF"[c >> 4] + "0123456789ABCDEF"[c & 15];
  }
  return out;
}

// Bytes, or "!" and the message naming the first bad '%'.
std::string RefDecode(std::string_view in, bool form) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  for (size_t k = 0; k < in.size(); ++k) {
    if (in[k] != '%') {
      out += form && in[k] == '+' ? ' ' : in[k];
      continue;
    }
    if (k + 2 >= in.size()) return "!URL 解码失败：百分号转义不完整（位置 " + std::to_string(k + 1) + "）";
    if (hex(in[k + 1]) < 0 || hex(in[k + 2]) < 0) {
      return "!URL 解码失败：百分号后不是合法的两位十六进制（位置 " + std::to_string(k + 1) + "）";
    }
    out += static_cast<char>(hex(in[k + 1]) << 4 | hex(in[k + 2]));
    k += 2;
  }
  return out;
}

// The decoded bytes read as strict UTF-8, one sequence at a time; the text as UTF-8 or "!".
std::string RefDecodeText(std::string_view in, bool form) {
  const std::string bytes = RefDecode(in, form);
  if (!bytes.empty() && bytes[0] == '!') return bytes;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    char32_t cp;
    const size_t n = text::DecodeUtf8Sequence(p, end, cp, nullptr);
    if (n == 0) return "!输入不是合法的 UTF-8 文本";
    p += n;
  }
  return bytes;
}

std::string Encode(std::u16string_view text, int encoding, bool keep, bool form, Kernel k) {
  text::HeapBuf out;
  text::ErrMessage message;
  if (!tools::url::Encode(text.data(), static_cast<int32_t>(text.size()), encoding, keep, form, out,
                          message.Buf(), k)) {
    return "!" + Utf8(message.View());
  }
  EXPECT_EQ(out.Bytes()[out.Length()], 0);
  return std::string(out.AsBytes());
}

std::string Decode(const std::string& in, bool form, Kernel k) {
  text::HeapBuf out;
  text::ErrMessage message;
  if (!tools::url::Decode(reinterpret_cast<const uint8_t*>(in.data()), static_cast<int32_t>(in.size()),
                          form, out, message.Buf(), k)) {
    EXPECT_TRUE(out.IsNull());
    return "!" + Utf8(message.View());
  }
  EXPECT_EQ(out.Bytes()[out.Length()], 0);
  return std::string(out.AsBytes());
}

std::string DecodeText(const std::string& in, bool form, Kernel k) {
  text::HeapBuf out;
  text::ErrMessage message;
  if (!tools::url::DecodeText(reinterpret_cast<const uint8_t*>(in.data()),
                              static_cast<int32_t>(in.size()), 0, form, out, message.Buf(), k)) {
    EXPECT_TRUE(out.IsNull());
    return "!" + Utf8(message.View());
  }
  EXPECT_EQ(out.Wide()[out.Length()], 0);
  return Utf8(out.AsWide());
}

// Lengths up to a few vector widths, and now and then a long one.
size_t Length(std::mt19937& rng) { return rng() % 8 == 0 ? 100 + rng() % 3000 : rng() % 70; }

TEST(UrlKernels, EscapeBytesEveryByteValue) {
  std::mt19937 rng(101);
  for (Kernel k : Kernels()) {
    for (int round = 0; round < 3000; ++round) {
      const size_t length = Length(rng);
      std::string in;
      // Every byte value, or mostly letters so that whole blocks are copied.
      const bool letters = round % 3 == 0;
      while (in.size() < length) in += static_cast<char>(letters && rng() % 8 ? 'a' + rng() % 26 : rng() % 256);
      const int flags = round % 4;
      std::vector<uint8_t> out(3 * length + 16);
      const uint8_t* end = tools::url::EscapeBytes(reinterpret_cast<const uint8_t*>(in.data()), length,
                                                   flags, out.data(), k);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(out.data()), end - out.data()),
                RefEscape(in, flags & 2, flags & 1))
          << Name(k) << " round " << round;
    }
  }
}

TEST(UrlKernels, EncodeUtf16AndGbk) {
  std::mt19937 rng(202);
  // Each unit from a class: any byte value, two-byte and three-byte characters, the edges of the
  // ranges, pairs and unpaired surrogates, or a run of letters.
  auto unit = [&rng]() -> std::u16string {
    switch (rng() % 8) {
      case 0: return std::u16string(1, static_cast<char16_t>(rng() % 256));
      case 1: return std::u16string(1, static_cast<char16_t>(0x80 + rng() % 0x780));
      case 2: return std::u16string(1, static_cast<char16_t>(0x4E00 + rng() % 0x5000));
      case 3: {
        const char16_t edges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0xFFFD, 0x20};
        return std::u16string(1, edges[rng() % 9]);
      }
      case 4: return rng() % 2 ? std::u16string(u"\xD83D\xDE00") : std::u16string(1, static_cast<char16_t>(0xD800 + rng() % 0x800));
      default: return std::u16string(rng() % 20, static_cast<char16_t>('a' + rng() % 26));
    }
  };
  for (Kernel k : Kernels()) {
    for (int round = 0; round < 3000; ++round) {
      const size_t length = Length(rng);
      std::u16string text;
      while (text.size() < length) text += unit();
      text.resize(length);
      const bool keep = round & 1, form = round & 2;
      ASSERT_EQ(Encode(text, 0, keep, form, k), RefEscape(Utf8(text), keep, form))
          << Name(k) << " round " << round;
      // GBK: the characters it holds, escaped as its bytes.
      if (round % 4 == 0) {
        std::u16string held;
        for (char16_t c : text) {
          if (c < 0x80 || (c >= 0x4E00 && c < 0x9FA6)) held += c;
        }
        ASSERT_EQ(Encode(held, 1, keep, form, k), RefEscape(text::Utf16ToGbk(held), keep, form))
            << Name(k) << " round " << round;
      }
    }
  }
}

TEST(UrlKernels, DecodeAgainstThePlainLoop) {
  std::mt19937 rng(303);
  const std::string hex = "0123456789abcdefABCDEF";
  for (Kernel k : Kernels()) {
    for (int round = 0; round < 6000; ++round) {
      const size_t length = Length(rng);
      std::string in;
      while (in.size() < length) {
        switch (rng() % 6) {
          case 0: in += static_cast<char>(rng() % 256); break;
          case 1: in += '+'; break;
          case 2: in.append(rng() % 20, static_cast<char>('a' + rng() % 26)); break;
          default: in += std::string("%") + hex[rng() % hex.size()] + hex[rng() % hex.size()];
        }
      }
      in.resize(length);  // may cut an escape short
      // Now and then a bad escape anywhere.
      if (round % 5 == 0 && !in.empty()) {
        const char* bad[] = {"%", "%g0", "%0g", "%%", "%4", "%\xE4"};
        in.insert(rng() % in.size(), bad[rng() % 6]);
      }
      const bool form = round & 1;
      ASSERT_EQ(Decode(in, form, k), RefDecode(in, form)) << Name(k) << " round " << round << ": " << in;
    }
  }
}

TEST(UrlKernels, BadEscapeAtEveryPlaceOfABlock) {
  for (Kernel k : Kernels()) {
    for (size_t at = 0; at < 40; ++at) {
      for (const char* bad : {"%", "%4", "%x1", "%1x", "%%41"}) {
        std::string in;
        while (in.size() < at) in += in.size() % 5 == 4 ? "%41" : "b";
        in.resize(at);
        in += bad;
        for (const std::string& tail : {std::string(), std::string(20, 'c'), std::string("%20%20%20%20%20%20")}) {
          const std::string s = in + tail;
          ASSERT_EQ(Decode(s, false, k), RefDecode(s, false)) << Name(k) << ": " << s;
          ASSERT_EQ(DecodeText(s, false, k), RefDecodeText(s, false)) << Name(k) << ": " << s;
        }
      }
    }
  }
}

TEST(UrlKernels, DecodeTextWithMalformedUtf8) {
  std::mt19937 rng(404);
  // Well-formed sequences of each length, and sequences the strict reader refuses.
  const std::vector<std::string> good = {"a", "Z", " ", "+", "\xC3\xA9", "\xDF\xBF", "\xE0\xA0\x80", "\xE4\xB8\xAD",
                                         "\xED\x9F\xBF", "\xEF\xBF\xBF", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"};
  const std::vector<std::string> bad = {"\x80", "\xC0\xAF", "\xC3", "\xE4\xB8", "\xED\xA0\x80",
                                        "\xE0\x80\x80", "\xF5\x80\x80\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (Kernel k : Kernels()) {
    for (int round = 0; round < 3000; ++round) {
      const size_t length = rng() % 10 == 0 ? 20000 + rng() % 20000 : Length(rng);
      std::string bytes;
      while (bytes.size() < length) {
        if (rng() % 4 == 0) bytes.append(rng() % 30, static_cast<char>('a' + rng() % 26));
        else bytes += good[rng() % good.size()];
      }
      if (round % 3 == 0) bytes.insert(rng() % (bytes.size() + 1), bad[rng() % bad.size()]);
      // Each byte escaped or (below 0x80, not '%') raw, as the encoder or a hand might write it.
      std::string in;
      for (unsigned char c : bytes) {
        if (c >= 0x80 || c == '%' || rng() % 3 == 0) in += std::string("%") + "0123456789abcdef"[c >> 4] + "0123456789ABCDEF"[c & 15];
        else in += static_cast<char>(c);
      }
      if (round % 7 == 0 && !in.empty()) in.insert(rng() % in.size(), "%q");
      const bool form = round & 1;
      ASSERT_EQ(DecodeText(in, form, k), RefDecodeText(in, form)) << Name(k) << " round " << round;
    }
  }
}

// Round trip through the kernels on every unit class, so that text decoding meets every
// character the encoder writes.
TEST(UrlKernels, EveryBmpCharacterRoundTrips) {
  std::u16string text;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) text += static_cast<char16_t>(c);
  }
  for (Kernel k : Kernels()) {
    const std::string encoded = Encode(text, 0, false, false, k);
    ASSERT_EQ(encoded, RefEscape(Utf8(text), false, false)) << Name(k);
    ASSERT_EQ(DecodeText(encoded, false, k), Utf8(text)) << Name(k);
  }
}

// GBK through the code table: every BMP character GBK holds, with and without the user-defined
// areas (which the table leaves to the conversion, from their piece on), and a character it cannot
// hold after a few pieces, which still fails the whole text.
TEST(UrlKernels, EveryGbkCharacter) {
  std::u16string held, tableOnly, unheld;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u16string one(1, static_cast<char16_t>(c));
    size_t unmappable;
    text::Utf16ToGbk(one, &unmappable);
    if (unmappable != std::u16string_view::npos) {
      if (unheld.empty()) unheld = one;
      continue;
    }
    held += one;
    if (c < 0xE000 || c > 0xE765) tableOnly += one;
  }
  ASSERT_FALSE(unheld.empty());
  const std::u16string late = tableOnly + unheld + tableOnly.substr(0, 100);
  for (Kernel k : Kernels()) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool keep = flags & 2, form = flags & 1;
      for (const std::u16string* text : {&held, &tableOnly}) {
        ASSERT_EQ(Encode(*text, 1, keep, form, k), RefEscape(text::Utf16ToGbk(*text), keep, form))
            << Name(k) << " flags " << flags << ", " << text->size() << " characters";
      }
      // Refused, naming the character's place.
      const std::string failed = Encode(late, 1, keep, form, k);
      ASSERT_EQ(failed.substr(0, 1), "!") << Name(k) << " flags " << flags;
      ASSERT_NE(failed.find(std::to_string(tableOnly.size() + 1)), std::string::npos) << failed;
    }
  }
}

}  // namespace
