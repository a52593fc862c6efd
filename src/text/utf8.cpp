#include "text/utf8.h"

#include <cstring>

namespace text {

namespace {

inline bool AsciiWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

// Four UTF-16 units below U+0080.
inline bool AsciiUnits(const char16_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0xFF80FF80FF80FF80ULL) == 0;
}

enum class Malformed { Refuse, Replace, Escape };

template <Malformed kMode>
bool Decode(std::string_view bytes, std::u16string& out) {
  // No byte yields more than one unit (a four-byte sequence gives two), so the text is written
  // through a pointer into room sized once, and cut to its length at the end.
  out.clear();
  out.resize(bytes.size());
  char16_t* d = out.data();
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    while (end - p >= 8 && AsciiWord(p)) {
      for (int i = 0; i < 8; ++i) d[i] = p[i];
      d += 8;
      p += 8;
    }
    if (p >= end) break;
    if (*p < 0x80) {
      *d++ = *p++;
      continue;
    }
    char32_t cp;
    size_t subpart = 0;
    size_t n = DecodeUtf8Sequence(p, end, cp, kMode == Malformed::Replace ? &subpart : nullptr);
    if (n == 0) {
      if constexpr (kMode == Malformed::Refuse) {
        out.clear();
        return false;
      }
      if constexpr (kMode == Malformed::Escape) {
        // Only bytes from 0x80 up can be malformed, so the escapes are U+DC80..U+DCFF.
        *d++ = static_cast<char16_t>(0xDC00 + *p++);
        continue;
      }
      *d++ = u'\uFFFD';
      p += subpart;
      continue;
    }
    if (cp < 0x10000) {
      *d++ = static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      *d++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *d++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
    p += n;
  }
  out.resize(static_cast<size_t>(d - out.data()));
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
    size_t n = DecodeUtf8Sequence(p, end, cp, nullptr);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

size_t Utf8LengthOf(std::u16string_view units) {
  size_t total = 0;
  const size_t n = units.size();
  for (size_t i = 0; i < n;) {
    if (n - i >= 4 && AsciiUnits(units.data() + i)) {
      total += 4;
      i += 4;
      continue;
    }
    char16_t c = units[i++];
    if (c < 0x80) {
      total += 1;
    } else if (c < 0x800) {
      total += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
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
  const size_t n = units.size();
  for (size_t i = 0; i < n;) {
    if (n - i >= 4 && AsciiUnits(units.data() + i)) {
      for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(units[i + k]);
      d += 4;
      i += 4;
      continue;
    }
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
