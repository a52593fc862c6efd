// UTF-8: strict acceptance agrees with the validator and round-trips; lenient output is always
// well-formed. GBK: text decoded without replacements encodes back to bytes that decode alike.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/gbk.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string strict;
  bool ok = text::Utf8ToUtf16Strict(bytes, strict);
  if (ok != text::IsValidUtf8(bytes)) std::abort();
  if (ok && text::Utf16ToUtf8(strict) != bytes) std::abort();
  std::u16string lenient = text::Utf8ToUtf16Lenient(bytes);
  if (ok && lenient != strict) std::abort();
  std::string reencoded = text::Utf16ToUtf8(lenient);
  if (!text::IsValidUtf8(reencoded) || reencoded.size() != text::Utf8LengthOf(lenient)) std::abort();
  if (text::Utf8ToUtf16Lenient(reencoded) != lenient) std::abort();

  std::u16string gbk = text::GbkToUtf16(bytes);
  if (gbk.find(u'\uFFFD') == std::u16string::npos) {
    if (text::GbkToUtf16(text::Utf16ToGbk(gbk)) != gbk) std::abort();
  }
  return 0;
}
