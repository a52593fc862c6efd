#pragma once
// Windows code page 936 (GBK), from our own generated table; the same on every platform.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Unmappable characters (and unpaired surrogates) become "?". When unmappable is given it gets
// the index (in units) of the first such character, or npos when there is none.
std::string Utf16ToGbk(std::u16string_view units, size_t* unmappable = nullptr);
// Every BMP unit's GBK code, 65536 of them, as Utf16ToGbk writes it: the unit itself below 0x80,
// else one byte (below 0x100) or lead << 8 | trail; kGbkNoCode where the table has none
// (unmappable, a surrogate, or from the user-defined areas).
constexpr uint16_t kGbkNoCode = 0xFFFF;  // no GBK code is above 0xFEFE
const uint16_t* GbkCodeTable();
// Lenient: a byte that starts no valid sequence, or a pair with no mapping, becomes U+FFFD.
std::u16string GbkToUtf16(std::string_view bytes);

}  // namespace text
