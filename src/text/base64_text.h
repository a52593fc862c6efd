#pragma once
// The Base64 alphabets and the plain encoding loop, for every layer that writes Base64: the
// Base64 tool (whose fast encoder is checked against this loop) and the host's data URLs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

inline constexpr char kBase64Standard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kBase64UrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Base64 of count bytes at out: (count + 2) / 3 * 4 characters, fewer without padding; no
// terminator.
void Base64EncodePlain(const uint8_t* in, size_t count, bool urlSafe, bool noPad, uint8_t* out);
// Base64 of bytes in the standard alphabet, padded.
std::string Base64Text(std::string_view bytes);

}  // namespace text
