// The --url command.
#include "frontend/cli_output.h"
#include "text/convert.h"
#include "tools/url.h"

namespace tools {

// Encodes or decodes the --text value, returning 0 on success, 1 when a conversion fails and 2
// when the option is absent; a present but empty text is still processed.
int RunUrlCommand(const frontend::CliOptions& options) {
  if (!options.text) {
    frontend::ReportError(options, u"缺少 --text 输入");
    return 2;
  }
  std::u16string_view source = *options.text;
  text::ErrMessage message;
  if (!options.decode) {
    text::HeapBuf encoded;
    if (!UrlEncode(source.data(), static_cast<int32_t>(source.size()), options.encoding,
                   options.keepReserved, options.form, encoded, message.Buf())) {
      frontend::ReportError(options, message.View());
      return 1;
    }
    if (options.jsonOutput) {
      frontend::WriteRaw("{\"ok\":true,\"tool\":\"url\",\"op\":\"encode\",\"result\":");
      frontend::WriteJsonBytes(encoded.AsBytes());
      frontend::WriteRaw("}\r\n");
    } else {
      // Percent-encoded output is already bytes, so it needs no conversion from wide text, unlike
      // the decoded result below.
      frontend::WriteRaw(encoded.AsBytes());
      frontend::WriteRaw("\r\n");
    }
    return 0;
  }
  text::HeapBuf bytes;
  text::HeapBuf decoded;
  // The decoder takes bytes, so the text becomes UTF-8 first; if that fails, || skips decoding and
  // its message is reported. With encoding 0, %E4%BD%A0 enters as nine bytes, unescapes to three
  // and comes out as the single unit U+4F60.
  if (!text::WideToUtf8(source.data(), static_cast<int64_t>(source.size()), bytes, message.Buf()) ||
      !UrlDecodeText(bytes.Bytes(), bytes.Length(), options.encoding, options.form, decoded,
                     message.Buf())) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  if (options.jsonOutput) {
    frontend::WriteRaw("{\"ok\":true,\"tool\":\"url\",\"op\":\"decode\",\"result\":");
    frontend::WriteJsonText(decoded.AsWide());
    frontend::WriteRaw("}\r\n");
  } else {
    frontend::WriteText(decoded.AsWide());
    frontend::WriteRaw("\r\n");
  }
  return 0;
}

}  // namespace tools
