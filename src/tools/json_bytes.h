#pragma once
// Byte classes shared by the JSON scanner and its vector validate pass.
#include <cstdint>

namespace tools::json_bytes {

constexpr uint8_t kBlank = 1;    // space, tab, line feed, carriage return
constexpr uint8_t kDelim = 2;    // what may follow a number or literal: blanks , } ]
constexpr uint8_t kDigit = 4;
constexpr uint8_t kHex = 8;
constexpr uint8_t kPlain = 16;   // string bytes that need no attention: 0x20-0x7F but " and backslash
constexpr uint8_t kEscape = 32;  // letters after a backslash other than u

struct ByteClasses {
  uint8_t of[256] = {};
  constexpr ByteClasses() {
    for (int b = 0x20; b < 0x80; ++b) of[b] |= kPlain;
    of[static_cast<uint8_t>('"')] &= static_cast<uint8_t>(~kPlain);
    of[static_cast<uint8_t>('\\')] &= static_cast<uint8_t>(~kPlain);
    for (int b : {' ', '\t', '\n', '\r'}) of[b] |= kBlank | kDelim;
    for (int b : {',', '}', ']'}) of[b] |= kDelim;
    for (int b = '0'; b <= '9'; ++b) of[b] |= kDigit | kHex;
    for (int b = 'a'; b <= 'f'; ++b) of[b] |= kHex;
    for (int b = 'A'; b <= 'F'; ++b) of[b] |= kHex;
    for (int b : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) of[b] |= kEscape;
  }
};
inline constexpr ByteClasses kClass;

inline bool Is(uint8_t b, uint8_t cls) { return (kClass.of[b] & cls) != 0; }

}  // namespace tools::json_bytes
