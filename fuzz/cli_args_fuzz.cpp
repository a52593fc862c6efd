// Arguments separated by NUL bytes go through ParseArgs; whatever it accepts is self-consistent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli.h"
#include "text/utf8.h"

namespace {
// Compares addresses, not contents: a present view must lie within one argument's storage. The end
// bound is inclusive, so the empty value of "--text=" passes.
bool Inside(const std::vector<std::u16string>& args, const std::optional<std::u16string_view>& v) {
  if (!v) return true;
  for (const auto& a : args) {
    if (v->data() >= a.data() && v->data() + v->size() <= a.data() + a.size()) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fills index 0, which ParseArgs skips as the program name.
  std::vector<std::u16string> args = {u"quenlar"};
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(text::Utf8ToUtf16Lenient(cur));
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  // The last piece has no NUL after it and is pushed even when empty, so at least one argument
  // follows the name.
  args.push_back(text::Utf8ToUtf16Lenient(cur));
  frontend::CliOptions o;
  if (!app::ParseArgs(static_cast<int>(args.size()), args.data(), o)) return 0;
  // 7 is digits, lower and upper (1 + 2 + 4), kept until a charset switch appears; 15 adds symbol
  // (8).
  if (!o.charsetsSet && o.charsets != 7) std::abort();
  if (o.charsetsSet && (o.charsets == 0 || o.charsets > 15)) std::abort();
  if (o.encoding != 0 && o.encoding != 1) std::abort();
  if (o.jsonOp < 0 || o.jsonOp > 2 || o.indent < 0 || o.indent > 2 || o.unit < -1 || o.unit > 1) std::abort();
  if (o.style < 0 || o.style > 5 || o.linesOp < 0 || o.linesOp > 1) std::abort();
  if (!Inside(args, o.text) || !Inside(args, o.file) || !Inside(args, o.outFile) ||
      !Inside(args, o.chars) || !Inside(args, o.format) || !Inside(args, o.tsInput))
    std::abort();
  return 0;
}
