#pragma once
// The page side's lenient conversions and file writers (no messages; strings in and out).
#include <cstdint>
#include <string>
#include <string_view>

namespace frontend {

// Unpaired surrogates become U+FFFD.
std::string NarrowUtf8(std::u16string_view units);
// Malformed UTF-8 becomes U+FFFD; null gives the empty string.
std::u16string WidenUtf8(const char* zeroTerminated);
std::u16string WidenUtf8N(const void* bytes, int64_t count);

// Creates or replaces the file with exactly count bytes, all at once (a failed write leaves an
// existing file as it was). A target that is not a regular file is refused.
bool WriteBytesFile(std::u16string_view path, const void* bytes, uint64_t count);
// NarrowUtf8 of the text, optionally after EF BB BF; *bytesWritten gets the total byte count.
bool WriteUtf8File(std::u16string_view path, std::u16string_view units, bool withBom,
                   uint64_t* bytesWritten);

}  // namespace frontend
