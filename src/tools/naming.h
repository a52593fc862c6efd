#pragma once
// Identifiers rewritten in another naming style: words split at separators, case changes and a
// capital after a digit; only ASCII letters change case, runs above U+007F pass through.
#include <cstdint>
#include <string_view>

#include "frontend/cli_options.h"
#include "frontend/reply.h"

namespace tools {

enum NameStyle : int { kStyleCamel, kStyleSnake, kStyleKebab, kStylePascal, kStyleUpper, kStyleLower };

// What both front ends give NameStyleConvert: at most 511 units and a terminator.
constexpr int32_t kNameBufferSize = 512;

// Writes the converted text into dest, cut at capacity - 1 units (never between the two halves of
// a surrogate pair) and terminated. False for a null destination, a capacity below 1, a style
// outside 0..5 or when the word table cannot be allocated. Empty or null source: empty result.
bool NameStyleConvert(std::u16string_view source, int style, char16_t* dest, int32_t capacity);

int RunNameCommand(const frontend::CliOptions& options);
int32_t PageName(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace tools
