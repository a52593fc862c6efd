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

inline std::string_view AsChars(const uint8_t* bytes, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace text
