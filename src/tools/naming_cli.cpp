/*
 * Converts the --text input for the command line and returns 2 when the text is missing, 1 when
 * the conversion fails and 0 once the result is written as plain text or as one JSON object.
 */
#include "frontend/cli_output.h"
#include "tools/naming.h"

namespace tools {

int RunNameCommand(const frontend::CliOptions& options) {
  if (!options.text) {
    frontend::ReportError(options, u"缺少 --text 输入");
    return 2;
  }
  char16_t result[kNameBufferSize];
  if (!NameStyleConvert(*options.text, options.style, result, kNameBufferSize)) {
    frontend::ReportError(options, u"命名风格转换失败");
    return 1;
  }
  std::u16string_view text(result);
  if (options.jsonOutput) {
    frontend::WriteRaw(R"({"ok":true,"tool":"name","result":)");
    frontend::WriteJsonText(text);
    frontend::WriteRaw("}\r\n");
  } else {
    frontend::WriteText(text);
    frontend::WriteRaw("\r\n");
  }
  return 0;
}

}  // namespace tools
