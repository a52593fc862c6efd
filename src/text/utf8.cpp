#include "text/utf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Writes the decoding of [p, end) at d, which has room for end - p units (no byte yields more
// than one unit; a four-byte sequence gives two). Answers the end of what was written, or null
// when kMode refuses a malformed sequence.
template <Malformed kMode>
char16_t* DecodeInto(const uint8_t* p, const uint8_t* end, char16_t* d) {
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen bytes widened and stored whole; as many kept as are ASCII before the first that is
    // not (d has room for a unit per byte left).
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i zero = _mm_setzero_si128();
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(v, zero));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      const unsigned ascii = static_cast<unsigned>(__builtin_ctz(high | 0x10000u));
      d += ascii;
      p += ascii;
      if (ascii < 16) break;
    }
#endif
    // A run of three-byte sequences (CJK text).
    while (end - p >= 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      const char32_t cp = static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) break;
      *d++ = static_cast<char16_t>(cp);
      p += 3;
    }
    while (end - p >= 8 && AsciiWord(p)) {
      for (int i = 0; i < 8; ++i) d[i] = p[i];
      d += 8;
      p += 8;
    }
    if (p >= end) break;
    const uint8_t b0 = *p;
    if (b0 < 0x80) {
      *d++ = b0;
      ++p;
      continue;
    }
    // Three-byte sequences (most CJK text) in one step; anything unusual takes the full check.
    if ((b0 & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      const char32_t cp = static_cast<char32_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        *d++ = static_cast<char16_t>(cp);
        p += 3;
        continue;
      }
    }
    char32_t cp;
    size_t subpart = 0;
    size_t n = DecodeUtf8Sequence(p, end, cp, kMode == Malformed::Replace ? &subpart : nullptr);
    if (n == 0) {
      if constexpr (kMode == Malformed::Refuse) {
        return nullptr;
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
  return d;
}

template <Malformed kMode>
bool Decode(std::string_view bytes, std::u16string& out) {
  out.clear();
  out.resize(bytes.size());
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  char16_t* end = DecodeInto<kMode>(p, p + bytes.size(), out.data());
  if (!end) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(end - out.data()));
  return true;
}

}  // namespace

int64_t Utf8ToUtf16StrictInto(std::string_view bytes, char16_t* dest) {
  auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  char16_t* end = DecodeInto<Malformed::Refuse>(p, p + bytes.size(), dest);
  return end ? end - dest : -1;
}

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
