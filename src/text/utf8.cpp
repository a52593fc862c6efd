#include "text/utf8.h"

#include <cstring>

namespace text {

namespace {

// Length of the well-formed sequence at p (1..4), or 0 when the bytes there start none; for a
// malformed start, *subpart receives the length of its maximal valid prefix (at least 1), which
// the lenient decoder replaces with one U+FFFD.
inline size_t DecodeOne(const uint8_t* p, const uint8_t* end, char32_t& cp, size_t* subpart) {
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

inline void PutCodePoint(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

inline bool AsciiWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

enum class Malformed { Refuse, Replace, Escape };

template <Malformed kMode>
bool Decode(std::string_view bytes, std::u16string& out) {
  out.clear();
  out.reserve(bytes.size());
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    while (end - p >= 8 && AsciiWord(p)) {
      for (int i = 0; i < 8; ++i) out.push_back(p[i]);
      p += 8;
    }
    if (p >= end) break;
    char32_t cp;
    size_t subpart = 0;
    size_t n = DecodeOne(p, end, cp, kMode == Malformed::Replace ? &subpart : nullptr);
    if (n == 0) {
      if constexpr (kMode == Malformed::Refuse) return false;
      if constexpr (kMode == Malformed::Escape) {
        // Only bytes from 0x80 up can be malformed, so the escapes are U+DC80..U+DCFF.
        out.push_back(static_cast<char16_t>(0xDC00 + *p++));
        continue;
      }
      out.push_back(u'\uFFFD');
      p += subpart;
      continue;
    }
    PutCodePoint(cp, out);
    p += n;
  }
  return true;
}

}  // namespace

bool Utf8ToUtf16Strict(std::string_view bytes, std::u16string& out) {
  if (!Decode<Malformed::Refuse>(bytes, out)) {
    out.clear();
    return false;
  }
  return true;
}

std::u16string Utf8ToUtf16Lenient(std::string_view bytes) {
  std::u16string out;
  Decode<Malformed::Replace>(bytes, out);
  return out;
}

std::u16string PathToUtf16(std::string_view bytes) {
  std::u16string out;
  Decode<Malformed::Escape>(bytes, out);
  return out;
}

std::string PathToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  size_t from = 0;
  for (size_t i = 0; i <= units.size(); ++i) {
    if (i < units.size()) {
      const char16_t c = units[i];
      if (c < 0xDC80 || c > 0xDCFF) continue;
      // Half of a pair is no escape.
      if (i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF) continue;
    }
    out += Utf16ToUtf8(units.substr(from, i - from));
    if (i < units.size()) out.push_back(static_cast<char>(units[i] - 0xDC00));
    from = i + 1;
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    while (end - p >= 8 && AsciiWord(p)) p += 8;
    if (p >= end) break;
    char32_t cp;
    size_t n = DecodeOne(p, end, cp, nullptr);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

size_t Utf8LengthOf(std::u16string_view units) {
  size_t total = 0;
  const size_t n = units.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t c = units[i];
    if (c < 0x80) {
      total += 1;
    } else if (c < 0x800) {
      total += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      total += 4;  // a pair; lone surrogates fall through as U+FFFD, three bytes
      ++i;
    } else {
      total += 3;
    }
  }
  return total;
}

size_t Utf16ToUtf8Into(std::u16string_view units, char* dest) {
  auto* d = reinterpret_cast<uint8_t*>(dest);
  for (size_t i = 0; i < units.size();) {
    if (units[i] < 0x80) {
      *d++ = static_cast<uint8_t>(units[i++]);
      continue;
    }
    d += EncodeCodePoint(NextCodePoint(units, i), d);
  }
  return static_cast<size_t>(d - reinterpret_cast<uint8_t*>(dest));
}

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out(Utf8LengthOf(units), '\0');
  Utf16ToUtf8Into(units, out.data());
  return out;
}

}  // namespace text
