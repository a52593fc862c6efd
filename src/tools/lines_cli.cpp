#include <string>

#include "frontend/cli_output.h"
#include "text/ascii.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "tools/lines.h"

namespace tools {

int RunLinesCommand(const frontend::CliOptions& options) {
  text::ErrMessage message;
  text::HeapBuf input;
  if (options.text) {
    if (!text::WideToUtf8(options.text->data(), static_cast<int64_t>(options.text->size()), input,
                          message.Buf())) {
      frontend::ReportError(options, message.View());
      return 1;
    }
  } else if (options.file) {
    if (!frontend::ReadCliFile(*options.file, input, message.Buf())) {
      frontend::ReportError(options, message.View());
      return 3;
    }
  } else {
    frontend::ReportError(options, u"缺少 --text 或 --file 输入");
    return 2;
  }
  std::span<const uint8_t> bytes(input.Bytes(), static_cast<size_t>(input.Length()));
  text::HeapBuf result;
  int32_t lineCount = 0;
  bool ok = options.linesOp == 1
                ? LinesSort(bytes, options.ignoreCase, options.descending, result, lineCount,
                            message.Buf())
                : LinesDedupe(bytes, result, lineCount, message.Buf());
  if (!ok) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  if (!options.jsonOutput) {
    frontend::WriteRaw(result.Data(), result.Length());
    return 0;
  }
  frontend::WriteRaw("{\"ok\":true,\"tool\":\"lines\",\"lines\":");
  frontend::WriteRaw(text::Decimal(lineCount));
  frontend::WriteRaw(",\"result\":");
  frontend::WriteJsonBytes(result.AsBytes());
  frontend::WriteRaw("}\r\n");
  return 0;
}

}  // namespace tools
