// Base64Detect answers 0, 1 or 2, and a Base64 answer is backed by a clean decode to text; the
// Base64 of any non-empty UTF-8 text without control bytes is detected as such.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/utf8.h"
#include "tools/base64.h"

namespace {

// Aborts rather than using assert, so a failed property still ends the run when NDEBUG is defined.
void Check(bool condition) {
  if (!condition) std::abort();
}

bool LooksLikeText(const std::string& bytes) {
  for (unsigned char b : bytes) {
    // Bytes from 0x80 up pass this test and are judged by IsValidUtf8 below.
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return false;
  }
  return text::IsValidUtf8(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int kind = tools::Base64Detect(data, static_cast<int32_t>(size));
  Check(kind >= 0 && kind <= 2);
  std::string input(reinterpret_cast<const char*>(data), size);
  if (kind != 0) {
    text::HeapBuf out;
    text::ErrMessage message;
    Check(tools::Base64Decode(data, static_cast<int32_t>(size), out, message.Buf()));
    Check(LooksLikeText(std::string(out.AsBytes())));
    bool url = input.find_first_of("-_") != std::string::npos;
    bool standard = input.find_first_of("+/") != std::string::npos;
    // Kind 2 needs "-" or "_" and neither "+" nor "/"; input with neither pair, or with both, must
    // answer 1.
    Check(kind == (url && !standard ? 2 : 1));
  }
  if (size > 0 && LooksLikeText(input)) {
    for (bool urlSafe : {false, true}) {
      tools::Base64Options options{urlSafe, false};
      text::HeapBuf encoded;
      text::ErrMessage message;
      Check(tools::Base64Encode(data, static_cast<int32_t>(size), &options, encoded, message.Buf()));
      std::string chars(encoded.AsBytes());
      // URL-safe output differs from the standard form only where "-" or "_" occurs: "a" gives
      // "YQ==", so 1 is expected, while "~~~" gives "fn5-", so 2.
      int expected = urlSafe && chars.find_first_of("-_") != std::string::npos ? 2 : 1;
      Check(tools::Base64Detect(encoded.Bytes(), encoded.Length()) == expected);
    }
  }
  return 0;
}
