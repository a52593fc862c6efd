// The UUID and random-string engines: shape and uniqueness of UUIDs, exact rejection sampling
// through a scripted generator, pool order and cap, weights over many real draws, and the
// generator's failure path.
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "text/err_buf.h"
#include "tools/random.h"

namespace {

using tools::NewUuid;
using tools::RandomString;

// Answers requests from a script of byte strings (then zeros), records every request size and
// can fail one chosen call (counted from 1).
class ScriptedSource : public platform::RandomSource {
 public:
  explicit ScriptedSource(std::vector<std::vector<uint8_t>> script = {}, int failAt = 0)
      : script_(std::move(script)), failAt_(failAt) {
    platform::SetRandomSourceForTest(this);
  }
  ~ScriptedSource() override { platform::SetRandomSourceForTest(nullptr); }

  bool Fill(uint8_t* bytes, size_t size) override {
    sizes.push_back(size);
    if (static_cast<int>(sizes.size()) == failAt_) return false;
    std::memset(bytes, 0, size);
    if (next_ < script_.size()) {
      const auto& answer = script_[next_++];
      std::memcpy(bytes, answer.data(), std::min(size, answer.size()));
    }
    return true;
  }

  std::vector<size_t> sizes;

 private:
  std::vector<std::vector<uint8_t>> script_;
  size_t next_ = 0;
  int failAt_;
};

std::vector<uint8_t> BigEndian(uint32_t r) {
  return {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16), static_cast<uint8_t>(r >> 8),
          static_cast<uint8_t>(r)};
}

std::vector<std::vector<uint8_t>> Draws(const std::vector<uint32_t>& values) {
  std::vector<std::vector<uint8_t>> script;
  for (uint32_t r : values) script.push_back(BigEndian(r));
  return script;
}

bool IsUuidShape(const std::string& u) {
  if (u.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    char c = u[i];
    if (hyphen != (c == '-')) return false;
    if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return u[14] == '4' && std::strchr("89ab", u[19]) != nullptr;
}

TEST(NewUuid, EveryUuidOfABatchHasTheShapeAndNoneRepeats) {
  std::set<std::string> seen;
  char buf[tools::kUuidBufferSize];
  text::ErrMessage message;
  for (int i = 0; i < 10000; ++i) {
    ASSERT_TRUE(NewUuid(buf, sizeof buf, message.Buf()));
    ASSERT_TRUE(message.View().empty());
    std::string u(buf);
    ASSERT_TRUE(IsUuidShape(u)) << u;
    ASSERT_TRUE(seen.insert(u).second) << "repeated " << u;
  }
}

TEST(NewUuid, FormatsTheSixteenBytesInOrderWithVersionAndVariant) {
  struct Row {
    std::vector<uint8_t> bytes;
    const char* uuid;
  };
  const Row rows[] = {
      {std::vector<uint8_t>(16, 0x00), "00000000-0000-4000-8000-000000000000"},
      {std::vector<uint8_t>(16, 0xFF), "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F},
       "00010203-0405-4607-8809-0a0b0c0d0e0f"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x9A, 0xBC, 0x6F, 0xED, 0xCB, 0xA9, 0x87, 0x65, 0x43, 0x21},
       "deadbeef-1234-4abc-afed-cba987654321"},
  };
  for (const Row& row : rows) {
    ScriptedSource source({row.bytes});
    char buf[40];
    text::ErrMessage message;
    ASSERT_TRUE(NewUuid(buf, sizeof buf, message.Buf()));
    EXPECT_STREQ(buf, row.uuid);
    // One request of 16 bytes per UUID: nothing is read ahead.
    EXPECT_EQ(source.sizes, std::vector<size_t>{16});
  }
}

TEST(NewUuid, RefusesSmallBuffersAndReportsGeneratorFailure) {
  text::ErrMessage message;
  char buf[40];
  EXPECT_FALSE(NewUuid(nullptr, 40, message.Buf()));
  EXPECT_EQ(message.View(), u"UUID 输出缓冲区不足（至少 37 字符）");
  std::memset(buf, 'z', sizeof buf);
  EXPECT_FALSE(NewUuid(buf, 36, message.Buf()));
  EXPECT_EQ(message.View(), u"UUID 输出缓冲区不足（至少 37 字符）");
  EXPECT_EQ(buf[0], 0);
  EXPECT_TRUE(NewUuid(buf, 37, message.Buf()));
  EXPECT_TRUE(message.View().empty());
  EXPECT_EQ(std::strlen(buf), 36u);

  ScriptedSource failing({}, 1);
  std::memset(buf, 'z', sizeof buf);
  EXPECT_FALSE(NewUuid(buf, sizeof buf, message.Buf()));
  EXPECT_EQ(message.View(), u"随机数生成失败");
  EXPECT_EQ(buf[0], 0);
}

TEST(RandomString, RefusesBadArgumentsInTheCheckingOrder) {
  struct Row {
    const char* name;
    int32_t length;
    uint32_t classes;
    const char* extra;
    bool nullOut;
    int32_t capacity;
    std::u16string_view message;
  };
  const Row rows[] = {
      {"null buffer", 5, 1, nullptr, true, 100, u"随机字符串输出缓冲区无效"},
      {"capacity 0", 5, 1, nullptr, false, 0, u"随机字符串输出缓冲区无效"},
      {"negative capacity", 5, 1, nullptr, false, -3, u"随机字符串输出缓冲区无效"},
      {"length 0", 0, 1, nullptr, false, 100, u"随机字符串长度必须在 1~4096 之间"},
      {"length 4097", 4097, 1, nullptr, false, 5000, u"随机字符串长度必须在 1~4096 之间"},
      {"length before classes", -1, 0, nullptr, false, 100, u"随机字符串长度必须在 1~4096 之间"},
      {"no class, no extra", 5, 0, nullptr, false, 100, u"请至少选择一类字符集"},
      {"no class, empty extra", 5, 0, "", false, 100, u"请至少选择一类字符集"},
      {"only unknown class bits", 5, 0x30, nullptr, false, 100, u"请至少选择一类字符集"},
      {"length equals capacity", 10, 1, nullptr, false, 10, u"随机字符串输出缓冲区不足"},
      {"classes before capacity", 10, 0, nullptr, false, 10, u"请至少选择一类字符集"},
      // Room is counted for the widest entry: 3 characters of 3 bytes and the terminator.
      {"three-byte entries need 3 per character", 3, 1, "中", false, 9, u"随机字符串输出缓冲区不足"},
      {"four-byte entries need 4 per character", 2, 0, "a😀", false, 8, u"随机字符串输出缓冲区不足"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSource source;
    char buf[5000];
    buf[0] = 'z';
    text::ErrMessage message;
    EXPECT_FALSE(RandomString(row.length, row.classes, row.extra, row.nullOut ? nullptr : buf,
                              row.capacity, message.Buf()));
    EXPECT_EQ(message.View(), row.message);
    if (!row.nullOut && row.capacity > 0) {
      EXPECT_EQ(buf[0], 0);
    }
    EXPECT_TRUE(source.sizes.empty());
  }
}

TEST(RandomString, RejectsDrawsAtOrAboveTheLimitAndReadsThemBigEndian) {
  struct Row {
    const char* name;
    uint32_t classes;
    const char* extra;
    std::vector<std::vector<uint8_t>> script;
    char expected;
    size_t requests;
  };
  const std::string fill256(170, 'x');  // with the four classes: exactly 256 entries
  const Row rows[] = {
      // n = 2: limit 0xFFFFFFFE.
      {"two entries", 0, "ab", Draws({0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD}), 'b', 3},
      // n = 10: limit 0xFFFFFFFA; its predecessor is accepted.
      {"digits at the limit", 1, nullptr, Draws({0xFFFFFFFA, 0xFFFFFFF9}), '9', 2},
      // n = 3 divides 2^32 - 1, so only 0xFFFFFFFF is refused.
      {"three entries", 0, "aab", Draws({0xFFFFFFFF, 0xFFFFFFFE}), 'b', 2},
      // n = 256: the rule still refuses the top 256 values.
      {"full pool", 15, fill256.c_str(), Draws({0xFFFFFF00, 0xFFFFFEFF}), 'x', 2},
      {"first byte most significant", 1, nullptr, {{0x00, 0x00, 0x00, 0x07}}, '7', 1},
      {"last byte least significant", 1, nullptr, {{0x07, 0x00, 0x00, 0x00}}, '2', 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedSource source(row.script);
    char buf[8];
    text::ErrMessage message;
    ASSERT_TRUE(RandomString(1, row.classes, row.extra, buf, sizeof buf, message.Buf()));
    EXPECT_EQ(buf[0], row.expected);
    EXPECT_EQ(buf[1], 0);
    // One 4-byte request per draw, refused draws included.
    EXPECT_EQ(source.sizes, std::vector<size_t>(row.requests, 4));
  }
}

// Drawing r = 0, 1, 2, ... reads the pool back in its order.
std::string ReadPool(uint32_t classes, const std::string& extra, int draws) {
  std::vector<uint32_t> values;
  for (int i = 0; i < draws; ++i) values.push_back(static_cast<uint32_t>(i));
  ScriptedSource source(Draws(values));
  std::vector<char> buf(static_cast<size_t>(draws) * 4 + 1);
  text::ErrMessage message;
  EXPECT_TRUE(RandomString(draws, classes, extra.c_str(), buf.data(),
                           static_cast<int32_t>(buf.size()), message.Buf()));
  return std::string(buf.data());
}

TEST(RandomString, PoolHoldsTheClassesInOrderThenTheExtraBytesUpTo256) {
  const std::string digits = "0123456789", lower = "abcdefghijklmnopqrstuvwxyz",
                    upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", symbol = "!@#$%^&*()-_=+[]{};:,.?/";
  EXPECT_EQ(ReadPool(15, "xy0", 89), digits + lower + upper + symbol + "xy0");
  EXPECT_EQ(ReadPool(8 | 1, "", 34), digits + symbol);
  EXPECT_EQ(ReadPool(4 | 2, "", 52), lower + upper);

  // 300 extra bytes: only the first 256 enter, so r = 256 wraps to the first entry and the
  // bytes from the 257th on never appear.
  std::string extra;
  for (int i = 0; i < 300; ++i) extra += static_cast<char>(i < 256 ? 'a' + i % 26 : 'Z');
  std::string drawn = ReadPool(0, extra, 258);
  EXPECT_EQ(drawn.substr(0, 256), extra.substr(0, 256));
  EXPECT_EQ(drawn.substr(256), "ab");
  EXPECT_EQ(drawn.find('Z'), std::string::npos);

  // With classes the cap leaves room for fewer extra bytes: 86 class entries + 170.
  std::string tail(170, 'q');
  tail += '~';
  std::string full = ReadPool(15, tail, 257);
  EXPECT_EQ(full.back(), '0');
  EXPECT_EQ(full.find('~'), std::string::npos);
}

// Characters outside ASCII are whole entries: the drawn text is valid UTF-8 and the cap counts
// characters.
TEST(RandomString, ExtraCharactersAreWholeEntries) {
  std::string a255(255, 'a');
  std::string many;
  for (int i = 0; i < 300; ++i) many += "中";
  struct Row {
    const char* name;
    uint32_t classes;
    std::string extra;
    int draws;
    std::string expected;
  };
  const Row rows[] = {
      {"two, three and four bytes", 0, "é中😀a", 5, "é中😀aé"},
      {"duplicates kept", 1, "中中", 13, "0123456789中中0"},
      // The 256th entry is a whole character; the next one does not enter.
      {"cap in entries", 0, a255 + "中é", 257, a255 + "中a"},
      {"cap with wide entries", 0, many, 257, many.substr(0, 256 * 3) + "中"},
      // A malformed sequence enters byte by byte, as before.
      {"stray continuation byte", 0, "\x80中", 3, "\x80中\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadPool(row.classes, row.extra, row.draws), row.expected);
  }
}

TEST(RandomString, GeneratorFailureClearsTheOutput) {
  ScriptedSource source({}, 3);
  char buf[16];
  std::memset(buf, 'z', sizeof buf);
  text::ErrMessage message;
  EXPECT_FALSE(RandomString(8, 1, nullptr, buf, sizeof buf, message.Buf()));
  EXPECT_EQ(message.View(), u"随机数生成失败");
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(source.sizes.size(), 3u);
}

// Upper critical value of the chi-square distribution at about p = 1e-6 (Wilson-Hilferty), so
// that a sound generator fails about once in a million runs.
double ChiSquareBound(int degrees) {
  const double z = 4.75;
  double k = degrees;
  double t = 1.0 - 2.0 / (9.0 * k) + z * std::sqrt(2.0 / (9.0 * k));
  return k * t * t * t;
}

TEST(RandomString, DrawsFollowThePoolWeightsOfTheSystemGenerator) {
  struct Row {
    const char* name;
    uint32_t classes;
    const char* extra;
    std::string pool;  // the expected pool, duplicates giving weight
    int rounds;        // of 4096 draws
  };
  const Row rows[] = {
      // A draw that merged duplicates would give 1:1 instead of 2:1.
      {"aab", 0, "aab", "aab", 4},
      {"digits and an extra 0", 1, "0", "01234567890", 10},
      // 86 entries: a one-byte modulo draw would starve the last two entries.
      {"all classes", 15, nullptr,
       "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!@#$%^&*()-_=+[]{};:,.?/", 30},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<char, int> weight;
    for (char c : row.pool) ++weight[c];
    std::map<char, long> seen;
    long total = 0;
    char buf[tools::kRandBufferSize];
    text::ErrMessage message;
    for (int round = 0; round < row.rounds; ++round) {
      ASSERT_TRUE(RandomString(4096, row.classes, row.extra, buf, sizeof buf, message.Buf()));
      for (int i = 0; i < 4096; ++i) ++seen[buf[i]];
      total += 4096;
    }
    double chi = 0;
    for (const auto& [c, w] : weight) {
      double expected = static_cast<double>(total) * w / static_cast<double>(row.pool.size());
      double diff = static_cast<double>(seen[c]) - expected;
      chi += diff * diff / expected;
    }
    EXPECT_EQ(seen.size(), weight.size()) << "a character outside the pool was drawn";
    EXPECT_LT(chi, ChiSquareBound(static_cast<int>(weight.size()) - 1));
  }
}

TEST(ReadPageNumber, ReadsLikeWcstolInBase10) {
  struct Row {
    std::u16string_view text;
    bool hasDigits;
    int32_t value;
  };
  const Row rows[] = {
      {u"", false, 0},          {u"abc", false, 0},       {u"3x", true, 3},
      {u"  \t42", true, 42},    {u"+7", true, 7},         {u"-12", true, -12},
      {u"- 5", false, 0},       {u"0x10", true, 0},       {u"007", true, 7},
      {u"99999999999", true, INT32_MAX},                  {u"-99999999999", true, INT32_MIN},
      {u"2147483647", true, INT32_MAX},                   {u"-2147483648", true, INT32_MIN},
      {u"+", false, 0},
  };
  for (const Row& row : rows) {
    auto n = tools::ReadPageNumber(row.text);
    EXPECT_EQ(n.hasDigits, row.hasDigits) << std::string(row.text.begin(), row.text.end());
    EXPECT_EQ(n.value, row.value) << std::string(row.text.begin(), row.text.end());
  }
}

}  // namespace
