#include "tools/random.h"

#include <cstring>

#include "platform/random.h"
#include "text/ascii.h"

namespace tools {

namespace {

constexpr char kSymbols[] = "!@#$%^&*()-_=+[]{};:,.?/";
constexpr std::u16string_view kGeneratorFailed = u"随机数生成失败";

char* PutHexByte(char* at, uint8_t b) {
  at[0] = text::kHexLower[b >> 4];
  at[1] = text::kHexLower[b & 15];
  return at + 2;
}

// Appends a run of characters while the pool has room.
int32_t AppendPool(uint8_t* pool, int32_t size, const char* from, size_t count) {
  for (size_t i = 0; i < count && size < kRandPoolMax; ++i) {
    pool[size++] = static_cast<uint8_t>(from[i]);
  }
  return size;
}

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
  if (length >= capacity) {
    err.Set(u"随机字符串输出缓冲区不足");
    return false;
  }

  uint8_t pool[kRandPoolMax];
  int32_t n = 0;
  if (classes & kRandDigits) n = AppendPool(pool, n, "0123456789", 10);
  if (classes & kRandLower) n = AppendPool(pool, n, "abcdefghijklmnopqrstuvwxyz", 26);
  if (classes & kRandUpper) n = AppendPool(pool, n, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26);
  if (classes & kRandSymbol) n = AppendPool(pool, n, kSymbols, sizeof kSymbols - 1);
  if (hasExtra) n = AppendPool(pool, n, extra, std::strlen(extra));

  // The largest multiple of n not above 2^32 - 1: values from it up would favour the pool's
  // first entries, so they are drawn again.
  const uint32_t count = static_cast<uint32_t>(n);
  const uint32_t limit = 0xFFFFFFFFu - (0xFFFFFFFFu % count);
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
    out[i] = static_cast<char>(pool[r % count]);
  }
  out[length] = 0;
  return true;
}

}  // namespace tools
