/*
 * Answers one JSON request from the page: takes the document from a file or from the request's own
 * text, runs JsonTransform over it and writes the reply into the caller's buffer. Each failure
 * returns at once, with code 3 for a file that could not be read and code 1 for a failed
 * transform.
 */
#include <string>
#include <vector>

#include "frontend/page_text.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "tools/json.h"

namespace tools {

int32_t PageJson(const frontend::Tokens& tokens, char16_t* out, int32_t capacity) {
  using frontend::EqualsIgnoreCase;
  using frontend::OptionValue;
  const std::u16string_view op = OptionValue(tokens, u"--op");
  // Any other word falls through to format, so "--op pretty" formats instead of failing.
  const int mode = EqualsIgnoreCase(op, u"minify")     ? kJsonMinify
                   : EqualsIgnoreCase(op, u"validate") ? kJsonValidate
                                                       : kJsonFormat;
  const std::u16string_view indentWord = OptionValue(tokens, u"--indent");
  const int indent = EqualsIgnoreCase(indentWord, u"4")     ? kJsonIndentFour
                     : EqualsIgnoreCase(indentWord, u"tab") ? kJsonIndentTab
                                                            : kJsonIndentTwo;

  std::vector<uint8_t> file;
  std::string narrow;
  // Only a view into file or narrow: both are declared out here to outlive the branches, and must
  // stay unchanged until JsonTransform returns.
  std::span<const uint8_t> input;
  const std::u16string_view path = OptionValue(tokens, u"--path");
  // A path wins: --text is looked at only when the path is empty.
  if (!path.empty()) {
    if (!text::ReadFileBytes(path, file)) return frontend::ReplyError(out, capacity, 3, u"读取文件失败");
    input = text::WithoutUtf8Bom(std::span<const uint8_t>(file.data(), file.size()));
  } else {
    narrow = frontend::NarrowUtf8(OptionValue(tokens, u"--text"));
    input = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size());
  }

  text::ErrMessage message;
  text::HeapBuf result;
  // Validate passes no result buffer, since its reply carries only the verdict.
  if (!JsonTransform(input, mode, indent, mode == kJsonValidate ? nullptr : &result, nullptr,
                     nullptr, message.Buf())) {
    // Where the output ran out of room says nothing to the user; what else can do it does.
    if (message.View().starts_with(kJsonOutputTooLarge)) {
      return frontend::ReplyError(out, capacity, 1,
                                  u"JSON 输出超出 64 MiB 上限，窗口无法显示；可改用「压缩」，或在命令行用 --jsonfmt --file 处理");
    }
    return frontend::ReplyError(out, capacity, 1, message.View());
  }
  if (mode == kJsonValidate)
    return frontend::ReplyOk(out, capacity, u"\"valid\":true,\"message\":\"JSON 合法\"");
  return frontend::ReplyOkWithUtf8(out, capacity, u"\"result\":", result.AsBytes(),
                                   mode == kJsonMinify ? u",\"message\":\"压缩完成\""
                                                       : u",\"message\":\"格式化完成\"");
}

}  // namespace tools
