/*
 * Answers the page's timestamp request by turning its option tokens into one TsConvert call and
 * the TsResult into JSON members. Value and unit are settled first, because --now replaces both. A
 * failing step ends the request with an error reply that carries its message.
 */
#include <string>

#include "tools/timestamp.h"

namespace tools {

using frontend::EqualsIgnoreCase;

int32_t PageTs(const frontend::Tokens& tokens, char16_t* out, int32_t capacity) {
  std::u16string value(frontend::OptionValue(tokens, u"--value"));
  std::u16string_view pattern = frontend::OptionValue(tokens, u"--format");
  if (EqualsIgnoreCase(pattern, u"默认")) pattern = {};
  std::u16string_view unitWord = frontend::OptionValue(tokens, u"--unit");
  // A missing or unrecognised --unit word keeps the automatic mode.
  int unitMode = kTsUnitAuto;
  if (EqualsIgnoreCase(unitWord, u"s") || EqualsIgnoreCase(unitWord, u"seconds")) {
    unitMode = kTsUnitSeconds;
  } else if (EqualsIgnoreCase(unitWord, u"ms") || EqualsIgnoreCase(unitWord, u"millis")) {
    unitMode = kTsUnitMillis;
  }

  text::ErrMessage message;
  if (frontend::HasOption(tokens, u"--now")) {
    int64_t now = 0;
    if (!TsNow(now, message.Buf())) return frontend::ReplyError(out, capacity, 1, message.View());
    value = frontend::FormatSigned(now);
    // TsNow gives whole seconds, so the unit is forced to match, overriding any --unit choice.
    unitMode = kTsUnitSeconds;
  } else if (value.empty()) {
    // TsConvert would read an empty value as the current time, so it is refused here; asking for
    // now takes an explicit --now.
    return frontend::ReplyError(out, capacity, 1, u"请输入 Unix 时间戳或日期文本");
  }

  TsResult result;
  if (!TsConvert(value, pattern, result, message.Buf(), unitMode)) {
    return frontend::ReplyError(out, capacity, 1, message.View());
  }
  std::u16string members = u"\"value\":";
  members += frontend::FormatSigned(result.value);
  members += result.unit == kTsUnitMillis ? u",\"unit\":1" : u",\"unit\":0";
  members += result.fromNumber ? u",\"autoUnit\":true,\"utc\":" : u",\"autoUnit\":false,\"utc\":";
  frontend::AppendJsonQuoted(members, result.utcText);
  members += u",\"local\":";
  frontend::AppendJsonQuoted(members, result.localText);
  members += u",\"offset\":";
  frontend::AppendJsonQuoted(members, result.offsetText);
  members += u",\"iso\":";
  frontend::AppendJsonQuoted(members, result.isoText);
  members += u",\"message\":\"转换完成\"";
  return frontend::ReplyOk(out, capacity, members);
}

}  // namespace tools
