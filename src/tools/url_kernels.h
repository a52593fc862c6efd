#pragma once
// The URL engines' inner loops: a portable form and a vector form (SSSE3 shuffles) chosen at run
// time. The engines take the kernel so that the tests can run every one the machine has.
#include <cstddef>
#include <cstdint>

#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace tools::url {

enum class Kernel { kScalar, kSsse3 };
bool Supported(Kernel kernel);
Kernel Best();

// UrlEncode, UrlDecode and UrlDecodeText (tools/url.h) run with the given kernel.
bool Encode(const char16_t* units, int32_t length, int encoding, bool keepReserved, bool form,
            text::HeapBuf& out, text::ErrBuf err, Kernel kernel);
bool Decode(const uint8_t* bytes, int32_t count, bool form, text::HeapBuf& out, text::ErrBuf err,
            Kernel kernel);
bool DecodeText(const uint8_t* bytes, int32_t count, int encoding, bool form, text::HeapBuf& out,
                text::ErrBuf err, Kernel kernel);

// The switches as one number: 2 for keepReserved plus 1 for form.
inline int Flags(bool keepReserved, bool form) { return (keepReserved ? 2 : 0) + (form ? 1 : 0); }

// The output of one byte: up to three bytes, their count in the fourth.
const uint8_t* EscapeOf(uint8_t byte, int flags);
// count bytes escaped at o, which has room for 3 * count + 16 bytes; answers the end.
uint8_t* EscapeBytes(const uint8_t* in, size_t count, int flags, uint8_t* o, Kernel kernel);
// UTF-16 escaped as UTF-8 (an unpaired surrogate is U+FFFD) at o, which has room for
// kEscapedPerUnit bytes per unit and kEscapeSlack more; answers the end.
constexpr int64_t kEscapedPerUnit = 9;
constexpr int64_t kEscapeSlack = 16;
uint8_t* EscapeUtf16(const char16_t* units, size_t count, int flags, uint8_t* o, Kernel kernel);
// UTF-16 as GBK, escaped at o, which has room for six bytes per unit and kEscapeSlack more; codes
// is text::GbkCodeTable(). Answers the end, or nullptr when a unit has no code there.
uint8_t* EscapeGbk(const char16_t* units, size_t count, const uint16_t* codes, int flags, uint8_t* o,
                   Kernel kernel);
// Percent-decodes from in[k] on into o, until the input ends or o has no room for sixteen more
// bytes before stop. Answers false, with the message set, at a bad escape.
bool DecodePiece(const uint8_t* in, size_t n, size_t& k, bool form, uint8_t*& o,
                 const uint8_t* stop, text::ErrBuf err, Kernel kernel);

// Strict UTF-8 to UTF-16 at dest, which has room for a unit per byte; answers the units written,
// or -1 at a malformed sequence.
int64_t Utf8ToUtf16(const uint8_t* bytes, size_t length, char16_t* dest, Kernel kernel);

}  // namespace tools::url
