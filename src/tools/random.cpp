#include "tools/random.h"

#include <cstring>

#include "platform/random.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace tools {

namespace {

constexpr char kSymbols[] = "!@#$%^&*()-_=+[]{};:,.?/";
constexpr std::u16string_view kGeneratorFailed = u"随机数生成失败";

char* PutHexByte(char* at, uint8_t b) {
  at[0] = text::kHexLower[b >> 4];
  at[1] = text::kHexLower[b & 15];
  return at + 2;
}

// The pool: up to 256 entries, each one character, its UTF-8 bytes kept in order in bytes.
struct Pool {
  uint8_t bytes[kRandPoolMax * 4];
  uint16_t start[kRandPoolMax + 1] = {0};
  int32_t size = 0;
  size_t widest = 1;

  // Appends the characters of a run while the pool has room. A malformed sequence enters byte
  // by byte, as the run gave it.
  void Append(const char* from, size_t count) {
    for (size_t i = 0; i < count && size < kRandPoolMax;) {
      const auto lead = static_cast<uint8_t>(from[i]);
      size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (n > 1 && (i + n > count || !text::IsValidUtf8(std::string_view(from + i, n)))) n = 1;
      const uint16_t at = start[size];
      std::memcpy(bytes + at, from + i, n);
      start[++size] = static_cast<uint16_t>(at + n);
      if (n > widest) widest = n;
      i += n;
    }
  }
};
}  // namespace

bool NewUuid(char* out, int32_t capacity, text::ErrBuf err) {
  err.Clear();
  if (out && capacity > 0) out[0] = 0;
  if (!out || capacity <= kUuidLength) {
    err.Set(u"UUID 输出缓冲区不足（至少 37 字符）");
    return false;
  }
  uint8_t b[16];
  if (!platform::RandomBytes(b, sizeof b)) {
    err.Set(kGeneratorFailed);
    return false;
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char* at = out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
    at = PutHexByte(at, b[i]);
  }
  *at = 0;
  return true;
}

bool RandomString(int32_t length, uint32_t classes, const char* extra, char* out,
                  int32_t capacity, text::ErrBuf err) {
  err.Clear();
  if (!out || capacity <= 0) {
    err.Set(u"随机字符串输出缓冲区无效");
    return false;
  }
  out[0] = 0;
  if (length < 1 || length > kRandMaxLength) {
    err.Set(u"随机字符串长度必须在 1~4096 之间");
    return false;
  }
  bool hasExtra = extra && extra[0];
  if ((classes & (kRandDigits | kRandLower | kRandUpper | kRandSymbol)) == 0 && !hasExtra) {
    err.Set(u"请至少选择一类字符集");
    return false;
  }
  Pool pool;
  if (classes & kRandDigits) pool.Append("0123456789", 10);
  if (classes & kRandLower) pool.Append("abcdefghijklmnopqrstuvwxyz", 26);
  if (classes & kRandUpper) pool.Append("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26);
  if (classes & kRandSymbol) pool.Append(kSymbols, sizeof kSymbols - 1);
  if (hasExtra) pool.Append(extra, std::strlen(extra));
  // Room for length of the widest entry, whichever are drawn.
  if (static_cast<int64_t>(length) * static_cast<int64_t>(pool.widest) >= capacity) {
    err.Set(u"随机字符串输出缓冲区不足");
    return false;
  }

  // The largest multiple of n not above 2^32 - 1: values from it up would favour the pool's
  // first entries, so they are drawn again.
  const uint32_t count = static_cast<uint32_t>(pool.size);
  const uint32_t limit = 0xFFFFFFFFu - (0xFFFFFFFFu % count);
  char* at = out;
  for (int32_t i = 0; i < length; ++i) {
    uint32_t r;
    do {
      uint8_t b[4];
      if (!platform::RandomBytes(b, sizeof b)) {
        out[0] = 0;
        err.Set(kGeneratorFailed);
        return false;
      }
      r = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    } while (r >= limit);
    const uint32_t k = r % count;
    const size_t n = pool.start[k + 1] - pool.start[k];
    std::memcpy(at, pool.bytes + pool.start[k], n);
    at += n;
  }
  *at = 0;
  return true;
}

}  // namespace tools
