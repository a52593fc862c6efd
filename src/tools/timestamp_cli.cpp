/*
 * Runs one timestamp conversion for the command line and prints it as a JSON object or as labelled
 * lines. TsConvert does the parsing and formatting and fills one TsResult, from which both outputs
 * are written. A failed conversion is reported with its message and exit code 1; success returns
 * 0.
 */
#include <string>

#include "frontend/cli_output.h"
#include "text/ascii.h"
#include "text/utf8.h"
#include "tools/timestamp.h"

namespace tools {

int RunTsCommand(const frontend::CliOptions& options) {
  TsResult result;
  text::ErrMessage message;
  // An absent input becomes an empty view, which TsConvert takes as the current time; an absent
  // format likewise selects its built-in patterns.
  if (!TsConvert(options.tsInput.value_or(std::u16string_view()),
                 options.format.value_or(std::u16string_view()), result, message.Buf(),
                 options.unit)) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  std::u16string value = frontend::FormatSigned(result.value);
  bool millis = result.unit == kTsUnitMillis;
  if (options.jsonOutput) {
    frontend::WriteRaw(R"({"ok":true,"tool":"ts","value":)");
    frontend::WriteRaw(text::Decimal(result.value));
    frontend::WriteRaw(millis ? R"(,"unit":"ms")" : R"(,"unit":"s")");
    frontend::WriteRaw(result.fromNumber ? R"(,"autoUnit":true,"utc":)"
                                         : R"(,"autoUnit":false,"utc":)");
    frontend::WriteJsonText(std::u16string_view(result.utcText));
    frontend::WriteRaw(R"(,"local":)");
    frontend::WriteJsonText(std::u16string_view(result.localText));
    frontend::WriteRaw(R"(,"offset":)");
    frontend::WriteJsonText(std::u16string_view(result.offsetText));
    frontend::WriteRaw(R"(,"iso":)");
    frontend::WriteJsonText(std::u16string_view(result.isoText));
    frontend::WriteRaw("}\r\n");
    return 0;
  }
  std::u16string out = u"值：" + value + (millis ? u" (毫秒)\r\n" : u" (秒)\r\n");
  out += u"UTC：";
  out += result.utcText;
  out += u"\r\n";
  // The utc switch drops the local time and offset from this text form only; the JSON object
  // carries both regardless.
  if (!options.utc) {
    out += u"本地：";
    out += result.localText;
    out += u"\r\n时区偏移：";
    out += result.offsetText;
    out += u"\r\n";
  }
  out += u"ISO：";
  out += result.isoText;
  out += u"\r\n";
  frontend::WriteText(out);
  return 0;
}

}  // namespace tools
