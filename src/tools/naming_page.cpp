/*
 * Answers the page's naming request with an ok reply whose result member is the converted text; a
 * failed conversion is sent as an empty result.
 */
#include <string>

#include "frontend/reply.h"
#include "tools/naming.h"
#include "tools/random.h"

namespace tools {

int32_t PageName(const frontend::Tokens& tokens, char16_t* out, int32_t capacity) {
  frontend::PageNumber asked = frontend::ReadPageNumber(frontend::OptionValue(tokens, u"--style"));
  // No digits, a negative value or one above the last style: camel.
  int style = asked.hasDigits && asked.value >= kStyleCamel && asked.value <= kStyleLower
                  ? asked.value
                  : kStyleCamel;
  char16_t result[kNameBufferSize];
  if (!NameStyleConvert(frontend::OptionValue(tokens, u"--text"), style, result, kNameBufferSize)) {
    // NameStyleConvert may fail before it writes, so terminate the buffer before it is read as a
    // string.
    result[0] = 0;
  }
  std::u16string members = u"\"result\":";
  frontend::AppendJsonQuoted(members, std::u16string_view(result));
  return frontend::ReplyOk(out, capacity, members);
}

}  // namespace tools
