#pragma once
// Version-4 UUIDs and random strings from the system generator, drawn without modulo bias.
#include <cstdint>
#include <string_view>

#include "frontend/cli_options.h"
#include "frontend/reply.h"
#include "text/err_buf.h"

namespace tools {

// Class bits of RandomString.
constexpr uint32_t kRandDigits = 1;
constexpr uint32_t kRandLower = 2;
constexpr uint32_t kRandUpper = 4;
constexpr uint32_t kRandSymbol = 8;

constexpr int32_t kUuidLength = 36;
constexpr int32_t kUuidBufferSize = 40;       // what both front ends pass to NewUuid
constexpr int32_t kRandBufferSize = 4 * 4096 + 8;  // what both front ends pass to RandomString
constexpr int32_t kRandMaxLength = 4096;
constexpr int32_t kRandPoolMax = 256;

// 36 lower-case characters 8-4-4-4-12 and a terminator; the capacity must exceed 36.
bool NewUuid(char* out, int32_t capacity, text::ErrBuf err);

// length characters drawn from the pool (classes in the order digits, lower, upper, symbol, then
// the extra characters, at most 256 entries, duplicates kept) and a terminator, as UTF-8. extra
// (UTF-8, may be null) enters character by character, so a drawn string stays valid UTF-8; the
// capacity must exceed length times the byte count of the widest entry. One 4-byte request per
// draw; values at or above the rejection limit are drawn again.
bool RandomString(int32_t length, uint32_t classes, const char* extra, char* out,
                  int32_t capacity, text::ErrBuf err);

int RunUuidCommand(const frontend::CliOptions& options);
int RunRandCommand(const frontend::CliOptions& options);

int32_t PageUuid(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);
int32_t PageRand(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

// The page's number rule lives beside the option lookup.
using frontend::PageNumber;
using frontend::ReadPageNumber;

}  // namespace tools
