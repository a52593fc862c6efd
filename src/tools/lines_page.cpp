#include <algorithm>
#include <string>
#include <vector>

#include "frontend/page_text.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "tools/lines.h"

namespace tools {

int32_t PageLines(const frontend::Tokens& tokens, char16_t* out, int32_t capacity) {
  using namespace frontend;
  bool sort = EqualsIgnoreCase(OptionValue(tokens, u"--op"), u"sort");
  bool ignoreCase = HasOption(tokens, u"--ignore-case");
  bool descending = HasOption(tokens, u"--desc");
  std::u16string_view path = OptionValue(tokens, u"--path");
  std::vector<uint8_t> fileBytes;
  std::string textBytes;
  std::span<const uint8_t> input;
  if (!path.empty()) {
    if (!text::ReadFileBytes(path, fileBytes)) return ReplyError(out, capacity, 3, u"读取文件失败");
    input = text::WithoutUtf8Bom(fileBytes);
  } else {
    textBytes = NarrowUtf8(OptionValue(tokens, u"--text"));
    input = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(textBytes.data()),
                                     textBytes.size());
  }
  if (input.empty()) return ReplyOk(out, capacity, u"\"result\":\"\",\"lines\":0,\"message\":\"\"");
  text::ErrMessage message;
  text::HeapBuf result;
  int32_t lineCount = 0;
  // The reply holds fewer than capacity units, and every unit of the result takes at most 3
  // bytes of it: only that much of the result is written and widened. A large file would
  // otherwise cost several times its size in output, UTF-16 and JSON copies never shown.
  const int64_t shown = 3 * static_cast<int64_t>(capacity > 0 ? capacity : 0) + 8;
  bool ok = sort ? LinesSort(input, ignoreCase, descending, result, lineCount, message.Buf(), shown)
                 : LinesDedupe(input, result, lineCount, message.Buf(), shown);
  if (!ok) return ReplyError(out, capacity, 1, message.View());
  std::vector<uint8_t>().swap(fileBytes);  // the input is no longer needed
  std::u16string count = FormatSigned(lineCount);
  std::u16string members = u"\"result\":";
  AppendJsonQuoted(members, WidenUtf8N(result.Data(), std::min<int64_t>(result.Length(), shown)));
  members += u",\"lines\":";
  members += count;
  members += sort ? u",\"message\":\"排序完成，共 " : u",\"message\":\"去重完成，共 ";
  members += count;
  members += u" 行\"";
  return ReplyOk(out, capacity, members);
}

}  // namespace tools
