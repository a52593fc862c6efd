// UrlDecode against a naive oracle; a failure leaves the output empty and names the "%" that
// starts the bad escape; decoded UTF-8 text encodes and decodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/utf8.h"
#include "tools/url.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int Hex(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decoded bytes, or the 1-based position of the bad "%" as a negative number in failPosition.
bool Oracle(const uint8_t* data, size_t size, bool form, std::string& out, size_t& failPosition) {
  out.clear();
  for (size_t k = 0; k < size; ++k) {
    if (data[k] == '%') {
      if (k + 2 >= size || Hex(data[k + 1]) < 0 || Hex(data[k + 2]) < 0) {
        failPosition = k + 1;
        return false;
      }
      out += static_cast<char>(Hex(data[k + 1]) * 16 + Hex(data[k + 2]));
      k += 2;
    } else if (data[k] == '+' && form) {
      out += ' ';
    } else {
      out += static_cast<char>(data[k]);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool form = size > 0 && (data[0] & 1);
  text::HeapBuf out;
  text::ErrMessage message;
  bool ok = tools::UrlDecode(data, static_cast<int32_t>(size), form, out, message.Buf());
  std::string expected;
  size_t failPosition = 0;
  bool expectedOk = Oracle(data, size, form, expected, failPosition);
  Check(ok == expectedOk);
  if (!ok) {
    Check(out.IsNull());
    std::string text = text::Utf16ToUtf8(message.View());
    Check(failPosition >= 1 && failPosition <= size && data[failPosition - 1] == '%');
    Check(text.find("（位置 " + std::to_string(failPosition) + "）") != std::string::npos);
    return 0;
  }
  Check(message.View().empty());
  Check(std::string(out.AsBytes()) == expected);
  Check(out.Bytes()[out.Length()] == 0);

  std::u16string units;
  if (!text::Utf8ToUtf16Strict(out.AsBytes(), units)) return 0;
  for (bool keep : {false, true}) {
    text::HeapBuf encoded;
    Check(tools::UrlEncode(units.data(), static_cast<int32_t>(units.size()), 0, keep, form, encoded,
                           message.Buf()));
    text::HeapBuf back;
    Check(tools::UrlDecode(encoded.Bytes(), encoded.Length(), form, back, message.Buf()));
    Check(back.AsBytes() == out.AsBytes());
  }
  return 0;
}
