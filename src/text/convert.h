#pragma once
// Conversions between UTF-16 and the toolbox's two code pages, engine style: cleared outputs,
// a HeapBuf result and a Chinese message in the caller's ErrBuf.
#include <cstdint>

#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace text {

constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kCodePageGbk = 936;

// The engines' encoding number: 1 is GBK, anything else UTF-8.
inline uint32_t CodePageOf(int encoding) { return encoding == 1 ? kCodePageGbk : kCodePageUtf8; }

// UTF-16 to a code page; a negative length means zero-terminated. For UTF-8 an unpaired
// surrogate becomes U+FFFD; for GBK a character it cannot hold fails the call with a message
// naming the first one and its position.
bool WideToCodePage(uint32_t codePage, const char16_t* units, int64_t length, HeapBuf& out,
                    ErrBuf err);
bool WideToUtf8(const char16_t* units, int64_t length, HeapBuf& out, ErrBuf err);
// A code page to UTF-16 (wide HeapBuf); UTF-8 is decoded strictly, GBK leniently.
bool CodePageToWide(uint32_t codePage, const void* bytes, int64_t length, HeapBuf& out,
                    ErrBuf err);

// Decimal digits of value into dest, cut to capacity - 1 units and terminated.
void FormatInt64(int64_t value, char16_t* dest, int32_t capacity);

}  // namespace text
