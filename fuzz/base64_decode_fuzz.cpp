// Base64Decode against the plain reference loop and the piecewise decoder, with the properties
// every answer must have: a success re-encodes to a text that decodes to the same bytes; a
// failure leaves the output empty and names a position inside the input that holds a byte the
// message fits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/utf8.h"
#include "tools/base64.h"
#include "tools/base64_core.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsAlphabet(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '/' || c == '_';
}
bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The position in a composed message ("...（位置 N）"), or 0.
size_t PositionOf(const std::string& message) {
  size_t at = message.find("位置 ");
  if (at == std::string::npos) return 0;
  return std::strtoull(message.c_str() + at + std::string("位置 ").size(), nullptr, 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  text::HeapBuf out;
  text::ErrMessage message;
  bool ok = tools::Base64Decode(data, static_cast<int32_t>(size), out, message.Buf());
  std::string text = text::Utf16ToUtf8(message.View());

  std::string slow(size / 4 * 3 + 3, '\0');
  size_t slowCount = 0;
  text::ErrMessage slowMessage;
  bool slowOk = tools::base64_core::DecodeReference(
      data, size, reinterpret_cast<uint8_t*>(slow.data()), slowCount, slowMessage.Buf());
  Check(ok == slowOk);
  Check(message.View() == slowMessage.View());

  // The same input fed in two pieces, split where the first byte says.
  size_t split = size ? data[0] % (size + 1) : 0;
  std::string pieces(size / 4 * 3 + 3, '\0');
  auto* piecesOut = reinterpret_cast<uint8_t*>(pieces.data());
  tools::base64_core::Decoder decoder;
  bool fedOk = tools::base64_core::Feed(decoder, data, split, piecesOut) &&
               tools::base64_core::Feed(decoder, data + split, size - split, piecesOut) &&
               tools::base64_core::End(decoder, piecesOut);
  Check(fedOk == ok);
  if (!fedOk) {
    text::ErrMessage fedMessage;
    tools::base64_core::ReportFault(decoder, fedMessage.Buf());
    Check(fedMessage.View() == message.View());
  }

  if (!ok) {
    Check(out.IsNull());
    Check(!text.empty());
    size_t position = PositionOf(text);
    if (text.find("包含非法字符") != std::string::npos) {
      Check(position >= 1 && position <= size);
      uint8_t c = data[position - 1];
      Check(!IsAlphabet(c) && !IsBlank(c) && c != '=');
    } else if (text.find("'=' 出现位置不合法") != std::string::npos) {
      Check(position >= 1 && position <= size && data[position - 1] == '=');
    } else if (text.find("之后仍有多余字符") != std::string::npos) {
      Check(position >= 1 && position <= size);
      Check(!IsBlank(data[position - 1]) && data[position - 1] != '=');
    } else {
      Check(position == 0);
    }
    return 0;
  }
  Check(message.View().empty());
  Check(static_cast<size_t>(out.Length()) == slowCount);
  Check(std::string(out.AsBytes()) == slow.substr(0, slowCount));
  Check(std::string(out.AsBytes()) == pieces.substr(0, decoder.outLength));

  for (bool urlSafe : {false, true}) {
    tools::Base64Options options{urlSafe, urlSafe};
    text::HeapBuf again;
    Check(tools::Base64Encode(out.Bytes(), out.Length(), &options, again, message.Buf()));
    text::HeapBuf back;
    Check(tools::Base64Decode(again.Bytes(), again.Length(), back, message.Buf()));
    Check(back.AsBytes() == out.AsBytes());
  }
  return 0;
}
