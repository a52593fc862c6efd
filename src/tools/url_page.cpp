// The url page sub-command.
#include "frontend/page_text.h"
#include "tools/url.h"

namespace tools {

using frontend::OptionValue;
using frontend::Tokens;

// Answers one page request as JSON in out. Only --op decode, in whatever case, decodes; a missing
// or different --op encodes. A failed conversion is answered with code 1 and the converter's
// message.
int32_t PageUrl(const Tokens& tokens, char16_t* out, int32_t capacity) {
  bool decode = frontend::EqualsIgnoreCase(OptionValue(tokens, u"--op"), u"decode");
  std::u16string_view source = OptionValue(tokens, u"--text");
  int encoding = frontend::PageEncoding(tokens);
  text::ErrMessage message;
  std::u16string members = u"\"result\":";
  if (!decode) {
    text::HeapBuf encoded;
    if (!UrlEncode(source.data(), static_cast<int32_t>(source.size()), encoding,
                   frontend::HasOption(tokens, u"--keep"), frontend::HasOption(tokens, u"--form"),
                   encoded, message.Buf())) {
      return frontend::ReplyError(out, capacity, 1, message.View());
    }
    // Escaped output is ASCII, so its byte count is also its count of UTF-16 units and a cut
    // cannot split a character.
    size_t shown = frontend::ShownUnits(static_cast<size_t>(encoded.Length()), capacity);
    frontend::AppendJsonQuoted(members,
                               frontend::WidenUtf8N(encoded.Data(), static_cast<int64_t>(shown)));
    members += u",\"message\":\"编码完成\"";
    return frontend::ReplyOk(out, capacity, members);
  }
  // Empty input to decode succeeds at once with an empty message, while empty input to encode
  // still goes through UrlEncode.
  if (source.empty()) return frontend::ReplyOk(out, capacity, u"\"result\":\"\",\"message\":\"\"");
  // The decoder takes bytes, so the text is narrowed to UTF-8 before its escapes are resolved.
  std::string bytes = frontend::NarrowUtf8(source);
  text::HeapBuf decoded;
  if (!UrlDecodeText(reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int32_t>(bytes.size()), encoding,
                     frontend::HasOption(tokens, u"--form"), decoded, message.Buf())) {
    return frontend::ReplyError(out, capacity, 1, message.View());
  }
  // A view into decoded, which has to outlive it.
  std::u16string_view result = decoded.AsWide();
  frontend::AppendJsonQuoted(members, result.substr(0, frontend::ShownUnits(result.size(), capacity)));
  members += u",\"message\":\"解码完成\"";
  return frontend::ReplyOk(out, capacity, members);
}

}  // namespace tools
