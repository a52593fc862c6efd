#pragma once
// Base64 tool: the engine, the --b64 command and the b64, b64detect, b64open and b64save page
// sub-commands.
#include <cstdint>
#include <string_view>

#include "frontend/cli_options.h"
#include "frontend/reply.h"
#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace tools {

struct Base64Options {
  bool urlSafe = false;  // "-" and "_" instead of "+" and "/"
  bool noPad = false;    // no trailing "="
};

// Detection kinds.
constexpr int kBase64Plain = 0;
constexpr int kBase64Standard = 1;
constexpr int kBase64UrlSafe = 2;

// Base64 text (ASCII, terminated) of count bytes; options may be null (standard, padded).
bool Base64Encode(const uint8_t* bytes, int32_t count, const Base64Options* options,
                  text::HeapBuf& out, text::ErrBuf err);
// Strict decoder over the union of both alphabets; blanks are skipped, every message names the
// 1-based position of the offending byte. A negative count means zero-terminated input.
bool Base64Decode(const uint8_t* input, int32_t count, text::HeapBuf& out, text::ErrBuf err);
// The text in UTF-8 (encoding 0) or GBK (encoding 1), then Base64Encode.
bool Base64EncodeText(const char16_t* units, int32_t length, int encoding,
                      const Base64Options* options, text::HeapBuf& out, text::ErrBuf err);
// Base64Decode, then the bytes read as UTF-8 (strict) or GBK into a wide HeapBuf.
bool Base64DecodeText(const uint8_t* input, int32_t count, int encoding, text::HeapBuf& out,
                      text::ErrBuf err);
// The whole file (at most 512 MiB) encoded.
bool Base64EncodeFile(std::u16string_view path, const Base64Options* options, text::HeapBuf& out,
                      text::ErrBuf err);
// The whole file decoded into a created or replaced output file; the output file is created only
// after the input decoded cleanly.
bool Base64DecodeToFile(std::u16string_view inPath, std::u16string_view outPath, text::ErrBuf err);
// 0 plain text, 1 standard, 2 URL-safe; reports Base64 only for Base64 of UTF-8 text.
int Base64Detect(const uint8_t* input, int32_t count);

int RunB64Command(const frontend::CliOptions& options);

int32_t PageB64(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);
int32_t PageB64Detect(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);
int32_t PageB64Open(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);
int32_t PageB64Save(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace tools
