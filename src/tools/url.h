#pragma once
// URL tool: percent-encoding engine, the --url command and the url page sub-command.
#include <cstdint>

#include "frontend/cli_options.h"
#include "frontend/reply.h"
#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace tools {

// The text in UTF-8 (encoding 0) or GBK (encoding 1), every byte outside the unreserved set as
// "%XX"; keepReserved leaves ":/?&=#" alone, form writes a blank as "+". A negative length means
// zero-terminated.
bool UrlEncode(const char16_t* units, int32_t length, int encoding, bool keepReserved, bool form,
               text::HeapBuf& out, text::ErrBuf err);
// "%XX" escapes back to bytes (any case, never checked for canonical form); form turns "+" into a
// blank. Messages name the 1-based position of a bad "%". A negative count means zero-terminated.
bool UrlDecode(const uint8_t* bytes, int32_t count, bool form, text::HeapBuf& out,
               text::ErrBuf err);
// UrlDecode, then the bytes read as UTF-8 (strict) or GBK into a wide HeapBuf.
bool UrlDecodeText(const uint8_t* bytes, int32_t count, int encoding, bool form,
                   text::HeapBuf& out, text::ErrBuf err);

int RunUrlCommand(const frontend::CliOptions& options);

int32_t PageUrl(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace tools
