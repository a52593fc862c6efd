#pragma once
// JSON tool: format, minify or validate one JSON text in a single pass without recursion.
#include <cstdint>
#include <span>

#include "frontend/cli_options.h"
#include "frontend/reply.h"
#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace tools {

constexpr int kJsonFormat = 0;
constexpr int kJsonMinify = 1;
constexpr int kJsonValidate = 2;

constexpr int kJsonIndentTwo = 0;
constexpr int kJsonIndentFour = 1;
constexpr int kJsonIndentTab = 2;

constexpr int32_t kJsonMaxDepth = 1000000;
constexpr int32_t kJsonOutputLimit = 67108864;  // 64 MiB
// The start of the message of an output beyond that limit.
inline constexpr std::u16string_view kJsonOutputTooLarge = u"JSON 输出超出上限";

// Scans UTF-8 bytes (no byte-order mark) and, for format (0) and minify (1), copies every token
// byte for byte into *out with only the whitespace between tokens changed. Validate (2) returns
// no output; out may be null then. On failure the message in err ends with the line and column,
// which also go to *errorLine / *errorColumn (either pointer may be null).
bool JsonTransform(std::span<const uint8_t> input, int mode, int indent, text::HeapBuf* out,
                   int32_t* errorLine, int32_t* errorColumn, text::ErrBuf err);

// --jsonfmt (and --json alone): answers the exit code.
int RunJsonCommand(const frontend::CliOptions& options);

// Page sub-command "json".
int32_t PageJson(const frontend::Tokens& tokens, char16_t* out, int32_t capacity);

}  // namespace tools
