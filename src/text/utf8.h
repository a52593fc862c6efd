#pragma once
// Our own UTF-8 <-> UTF-16 codec, the same on every platform.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Strict: false on any malformed sequence, overlong form, encoded surrogate or value above
// U+10FFFF.
bool Utf8ToUtf16Strict(std::string_view bytes, std::u16string& out);
// The same into dest, which has room for bytes.size() units; answers the units written, or -1.
int64_t Utf8ToUtf16StrictInto(std::string_view bytes, char16_t* dest);
// Lenient: each malformed sequence becomes one U+FFFD (maximal subpart rule).
std::u16string Utf8ToUtf16Lenient(std::string_view bytes);
// Unpaired surrogates become U+FFFD (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view units);
// Byte count of Utf16ToUtf8 without producing it.
size_t Utf8LengthOf(std::u16string_view units);
// Writes Utf16ToUtf8 into dest, which must hold Utf8LengthOf(units) bytes; returns bytes written.
size_t Utf16ToUtf8Into(std::u16string_view units, char* dest);
// File names, which need not be UTF-8: each byte of a malformed sequence becomes the lone
// surrogate U+DC00 + byte (U+DC80..U+DCFF), and PathToUtf8 turns those back into the bytes, so
// a name reaches the file system byte for byte. Other unpaired surrogates become U+FFFD.
std::u16string PathToUtf16(std::string_view bytes);
std::string PathToUtf8(std::u16string_view units);
// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Length of the well-formed sequence at p (1..4), or 0 when the bytes there start none; for a
// malformed start, *subpart receives the length of its maximal valid prefix (at least 1), which
// the lenient decoder replaces with one U+FFFD.
inline size_t DecodeUtf8Sequence(const uint8_t* p, const uint8_t* end, char32_t& cp, size_t* subpart) {
  uint8_t b0 = p[0];
  size_t avail = static_cast<size_t>(end - p);
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    if (subpart) *subpart = 1;
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= avail) {
      if (subpart) *subpart = i;
      return 0;
    }
    uint8_t b = p[i];
    uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      if (subpart) *subpart = i;
      return 0;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return need;
}

// Code point at units[i] (pairs combined, unpaired surrogates as U+FFFD); advances i.
inline char32_t NextCodePoint(std::u16string_view units, size_t& i) {
  char32_t c = units[i++];
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i < units.size() && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
      return 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    }
    return 0xFFFD;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return 0xFFFD;
  return c;
}

// The UTF-8 bytes of a code point (at most U+10FFFF) at out; answers their count (1 to 4).
inline size_t EncodeCodePoint(char32_t cp, uint8_t* out) {
  if (cp < 0x80) {
    out[0] = static_cast<uint8_t>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  return 4;
}

inline std::string_view AsChars(const uint8_t* bytes, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace text
