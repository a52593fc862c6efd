// JsonTransform properties: the three modes agree about acceptance and about the first error;
// formatting and minifying only move whitespace; an error lies at a position inside the input.
// The vector validate pass alone, cut into 64-byte pieces, confirms exactly what the scanner
// accepts (short inputs cannot reach the depth or backslash runs it hands over). The command
// line's printer, cut into pieces of a size taken from the input, gives the engine's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "text/utf8.h"
#include "tools/json.h"
#include "tools/json_fast.h"
#include "tools/json_print.h"

namespace {

struct Outcome {
  bool ok;
  std::string out;
  std::u16string message;
  int32_t line;
  int32_t column;
};

Outcome Transform(std::string_view input, int mode, int indent) {
  text::ErrMessage message;
  text::HeapBuf result;
  Outcome o{};
  o.ok = tools::JsonTransform(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()), mode,
      indent, mode == tools::kJsonValidate ? nullptr : &result, &o.line, &o.column, message.Buf());
  o.out.assign(result.AsBytes());
  o.message = std::u16string(message.View());
  return o;
}

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

// True when some prefix of the input ends at (line, column) under the byte-by-byte rule.
bool PositionInside(std::string_view input, int32_t line, int32_t column) {
  int32_t l = 1, c = 1;
  for (size_t i = 0;; ++i) {
    if (l == line && c == column) return true;
    if (i == input.size()) return false;
    auto b = static_cast<uint8_t>(input[i]);
    if (b == '\n') {
      ++l;
      c = 1;
    } else if (b != '\r' && (b & 0xC0) != 0x80) {
      ++c;
    }
  }
}

std::string Printed(std::string_view input, int mode, int indent, size_t piece) {
  std::string out;
  auto sink = [](void* context, const uint8_t* bytes, size_t count) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), count);
  };
  Check(tools::json_print::PrintInPieces(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(input.data()), input.size()), mode, indent,
            piece, 2, sink, &out),
        "the printer has its memory");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const int indent = static_cast<int>(size % 3);
  Outcome validated = Transform(input, tools::kJsonValidate, indent);
  Outcome formatted = Transform(input, tools::kJsonFormat, indent);
  Outcome minified = Transform(input, tools::kJsonMinify, indent);

  Check(validated.ok == formatted.ok, "validate and format agree on acceptance");
  Check(validated.ok == minified.ok, "validate and minify agree on acceptance");
  if (tools::json_fast::Available() && size > 0) {
    const bool pieces = tools::json_fast::ValidateInPieces(data, static_cast<int32_t>(size), 64, 1);
    Check(!pieces || minified.ok, "the vector pass never confirms a refused document");
    Check(size > 1024 || pieces == minified.ok, "the vector pass confirms every accepted short document");
  }
  if (!validated.ok) {
    Check(validated.message == formatted.message && validated.message == minified.message,
          "the modes report the same first error");
    Check(formatted.out.empty() && minified.out.empty(), "no output on failure");
    Check(!validated.message.empty(), "a failure has a message");
    Check(PositionInside(input, validated.line, validated.column), "error position inside the input");
    return 0;
  }
  Check(validated.out.empty(), "validate returns no output");
  Check(minified.out.size() <= input.size(), "minify never grows");
  Outcome reminified = Transform(formatted.out, tools::kJsonMinify, 0);
  Check(reminified.ok, "formatted output is accepted");
  Check(reminified.out == minified.out, "minify(format(x)) == minify(x)");
  Outcome reformatted = Transform(minified.out, tools::kJsonFormat, indent);
  Check(reformatted.ok && reformatted.out == formatted.out, "format(minify(x)) == format(x)");
  const size_t piece = 1 + size % 7;
  Check(Printed(input, tools::kJsonFormat, indent, piece) == formatted.out, "the printer formats as the engine");
  Check(Printed(input, tools::kJsonMinify, indent, piece) == minified.out, "the printer minifies as the engine");
  return 0;
}
