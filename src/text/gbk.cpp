#include "text/gbk.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace text {
namespace {

#include "text/gbk_table.inc"

constexpr char16_t kReplacement = 0xFFFD;
constexpr char16_t kEuro = 0x20AC;

// Slot of a trail byte in a kGbkDecode row, or -1 when the byte cannot follow a lead.
inline int TrailSlot(unsigned trail) {
  if (trail >= 0x40 && trail <= 0x7E) return static_cast<int>(trail - 0x40);
  if (trail >= 0x80 && trail <= 0xFE) return static_cast<int>(trail - 0x41);
  return -1;
}

// Number of leading ASCII bytes in the 8 bytes at p (8 when all are ASCII).
inline size_t AsciiPrefix8(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t high = word & 0x8080808080808080ULL;
  if (high == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(high)) / 8;
  } else {
    return static_cast<size_t>(std::countl_zero(high)) / 8;
  }
}

// Number of leading units below 0x80 in the 4 units at p (4 when all are).
inline size_t AsciiPrefix4(const char16_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t high = word & 0xFF80FF80FF80FF80ULL;
  if (high == 0) return 4;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(high)) / 16;
  } else {
    return static_cast<size_t>(std::countl_zero(high)) / 16;
  }
}

// The user-defined areas, which Windows gives private-use code points so that such text
// round-trips: AAA1-AFFE from U+E000, F8A1-FEFE from U+E234 (94 trails A1-FE per lead), and
// A140-A7A0 from U+E4C6 (96 trails 40-7E, 80-A0 per lead). 0 for any other pair.
inline char16_t UserDefined(unsigned lead, unsigned trail) {
  if (trail >= 0xA1 && lead >= 0xAA && lead <= 0xAF) return static_cast<char16_t>(0xE000 + (lead - 0xAA) * 94 + (trail - 0xA1));
  if (trail >= 0xA1 && lead >= 0xF8 && lead <= 0xFE) return static_cast<char16_t>(0xE234 + (lead - 0xF8) * 94 + (trail - 0xA1));
  if (trail <= 0xA0 && lead >= 0xA1 && lead <= 0xA7) {
    return static_cast<char16_t>(0xE4C6 + (lead - 0xA1) * 96 + TrailSlot(trail));
  }
  return 0;
}

inline uint16_t EncodeUserDefined(char16_t unit) {
  if (unit < 0xE000 || unit > 0xE765) return 0;
  unsigned k = unit - 0xE000;
  if (k < 564) return static_cast<uint16_t>((0xAA + k / 94) << 8 | (0xA1 + k % 94));
  k -= 564;
  if (k < 658) return static_cast<uint16_t>((0xF8 + k / 94) << 8 | (0xA1 + k % 94));
  k -= 658;
  const unsigned slot = k % 96;
  return static_cast<uint16_t>((0xA1 + k / 96) << 8 | (slot < 63 ? 0x40 + slot : 0x41 + slot));
}

inline uint16_t EncodeBmp(char16_t unit) {
  const unsigned page = kGbkEncodePage[unit >> 8];
  const uint16_t code = page == 0 ? 0 : kGbkEncode[page - 1][unit & 0xFF];
  return code != 0 ? code : EncodeUserDefined(unit);
}

}  // namespace

// Lenient like MultiByteToWideChar without flags, with U+FFFD as the stand-in. A lead byte
// whose next byte cannot be a trail yields one U+FFFD and, as in the WHATWG GBK decoder, that
// next byte is read again when it is ASCII, so no delimiter or line end is swallowed. A
// well-formed pair without a mapping is consumed whole, as Windows does, as one U+FFFD; the
// user-defined areas decode to private-use code points, as Windows gives them.
std::u16string GbkToUtf16(std::string_view bytes) {
  std::u16string out;
  if (bytes.empty()) return out;
  // Every byte yields at most one unit.
  out.resize(bytes.size());
  char16_t* dest = out.data();
  const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = src + bytes.size();
  while (src < end) {
    const unsigned byte = *src;
    if (byte < 0x80) {
      // Whole blocks are widened even past the ASCII run: dest never runs ahead of src, so
      // the block fits, and the units past the run are overwritten next.
      while (end - src >= 8) {
        const size_t run = AsciiPrefix8(src);
        for (size_t i = 0; i < 8; ++i) dest[i] = src[i];
        dest += run;
        src += run;
        if (run < 8) break;
      }
      if (src < end && *src < 0x80) *dest++ = *src++;
      continue;
    }
    if (byte == 0x80) {
      *dest++ = kEuro;
      ++src;
      continue;
    }
    if (byte == 0xFF || end - src < 2) {
      *dest++ = kReplacement;
      ++src;
      continue;
    }
    const unsigned trail = src[1];
    const int slot = TrailSlot(trail);
    if (slot < 0) {
      *dest++ = kReplacement;
      src += trail < 0x80 ? 1 : 2;
      continue;
    }
    const uint16_t unit = kGbkDecode[(byte - 0x81) * kGbkTrailCount + slot];
    const char16_t own = unit != 0 ? static_cast<char16_t>(unit) : UserDefined(byte, trail);
    *dest++ = own != 0 ? own : kReplacement;
    src += 2;
  }
  out.resize(static_cast<size_t>(dest - out.data()));
  return out;
}

// Built once from the paged table: one load a unit then.
const uint16_t* GbkCodeTable() {
  static const uint16_t* const codes = [] {
    static uint16_t flat[0x10000];
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
      const unsigned page = kGbkEncodePage[unit >> 8];
      const uint16_t code = page == 0 ? 0 : kGbkEncode[page - 1][unit & 0xFF];
      flat[unit] = unit < 0x80 ? static_cast<uint16_t>(unit) : code != 0 ? code : kGbkNoCode;
    }
    return flat;
  }();
  return codes;
}

// A supplementary character has no GBK form; like any unmappable character it becomes one "?".
std::string Utf16ToGbk(std::u16string_view units, size_t* unmappable) {
  if (unmappable) *unmappable = std::u16string_view::npos;
  auto note = [&](const char16_t* at) {
    if (unmappable && *unmappable == std::u16string_view::npos) *unmappable = static_cast<size_t>(at - units.data());
  };
  std::string out;
  if (units.empty()) return out;
  // Every unit yields at most two bytes.
  out.resize(units.size() * 2);
  char* dest = out.data();
  const char16_t* src = units.data();
  const char16_t* const end = src + units.size();
  while (src < end) {
    const char16_t unit = *src;
    if (unit < 0x80) {
      // As in the decoder: dest stays within twice the units read, so a block always fits.
      while (end - src >= 4) {
        const size_t run = AsciiPrefix4(src);
        for (size_t i = 0; i < 4; ++i) dest[i] = static_cast<char>(src[i]);
        dest += run;
        src += run;
        if (run < 4) break;
      }
      if (src < end && *src < 0x80) *dest++ = static_cast<char>(*src++);
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const bool pair = unit <= 0xDBFF && end - src >= 2 && src[1] >= 0xDC00 && src[1] <= 0xDFFF;
      note(src);
      *dest++ = '?';
      src += pair ? 2 : 1;
      continue;
    }
    const uint16_t code = EncodeBmp(unit);
    if (code == 0) {
      note(src);
      *dest++ = '?';
    } else if (code < 0x100) {
      *dest++ = static_cast<char>(code);
    } else {
      *dest++ = static_cast<char>(code >> 8);
      *dest++ = static_cast<char>(code & 0xFF);
    }
    ++src;
  }
  out.resize(static_cast<size_t>(dest - out.data()));
  return out;
}

}  // namespace text
