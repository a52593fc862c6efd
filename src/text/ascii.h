#pragma once
// Small ASCII helpers every layer shares: hex digits, decimal text, the UTF-8 byte-order mark and
// the one out-of-memory message.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace text {

inline constexpr char kHexUpper[] = "0123456789ABCDEF";
inline constexpr char kHexLower[] = "0123456789abcdef";

inline constexpr char16_t kOutOfMemory[] = u"内存不足";

// The value of one hex digit in either case, or -1; takes bytes and UTF-16 units alike.
inline constexpr int HexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
  return -1;
}

// Decimal digits of a value, with "-" for a negative one (the most negative keeps all its digits).
inline std::string Decimal(uint64_t magnitude, bool negative = false) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::string out = negative ? "-" : "";
  while (count > 0) out += digits[--count];
  return out;
}
inline std::string Decimal(int64_t value) {
  return value < 0 ? Decimal(0 - static_cast<uint64_t>(value), true) : Decimal(static_cast<uint64_t>(value));
}
inline std::string Decimal(int32_t value) { return Decimal(static_cast<int64_t>(value)); }

// A leading EF BB BF (recognised only when at least three bytes are there).
inline bool HasUtf8Bom(std::span<const uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
}
inline std::span<const uint8_t> WithoutUtf8Bom(std::span<const uint8_t> bytes) {
  return HasUtf8Bom(bytes) ? bytes.subspan(3) : bytes;
}

}  // namespace text
