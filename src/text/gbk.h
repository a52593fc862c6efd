#pragma once
// Windows code page 936 (GBK), from our own generated table; the same on every platform.
#include <string>
#include <string_view>

namespace text {

// Unmappable characters (and unpaired surrogates) become "?". When unmappable is given it gets
// the index (in units) of the first such character, or npos when there is none.
std::string Utf16ToGbk(std::u16string_view units, size_t* unmappable = nullptr);
// Lenient: a byte that starts no valid sequence, or a pair with no mapping, becomes U+FFFD.
std::u16string GbkToUtf16(std::string_view bytes);

}  // namespace text
