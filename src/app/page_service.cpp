#include "app/page_service.h"

#include <new>
#include <vector>

#include "app/tool_table.h"
#include "frontend/page_text.h"
#include "platform/args.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "text/utf8.h"

namespace app {

using namespace frontend;

namespace {
constexpr std::u16string_view kOutOfMemoryReply = u"{\"ok\":false,\"message\":\"内存不足\"}";
// The largest file the window opens: its text has to reach the page whole, in one reply.
constexpr uint64_t kPageFileLimit = 67108864;  // 64 MiB
constexpr std::u16string_view kNotUiReply =
    u"{\"ok\":false,\"message\":\"仅支持 --ui 子命令；命令行请直接运行 Quenlar.exe --help\"}";
}  // namespace

int32_t PageService(const char16_t* line, char16_t* out, int32_t capacity) {
  if (!out || capacity <= 0) return 2;
  out[0] = 0;
  Tokens tokens;
  if (line && line[0]) tokens = platform::SplitCommandLine(line);
  if (tokens.size() < 2 || !EqualsIgnoreCase(tokens[0], u"--ui")) {
    CopyReply(kNotUiReply, out, capacity);
    return 2;
  }
  for (size_t i = 0; i < kPageCommandCount; ++i) {
    if (EqualsIgnoreCase(tokens[1], kPageCommands[i].name)) {
      // Replies are built in memory; when the heap refuses one, answer without allocating
      // rather than let an exception end the runner's thread.
      try {
        return kPageCommands[i].run(tokens, out, capacity);
      } catch (const std::bad_alloc&) {
        CopyReply(kOutOfMemoryReply, out, capacity);
        return 1;
      }
    }
  }
  return ReplyError(out, capacity, 2, u"未知子命令");
}

int32_t PageRead(const Tokens& tokens, char16_t* out, int32_t capacity) {
  std::u16string_view path = OptionValue(tokens, u"--path");
  if (path.empty()) return ReplyError(out, capacity, 2, u"缺少 --path");
  // The page sees at most capacity - 1 units of the reply, and one unit of text takes at most
  // three bytes of the file: the rest of a large file is never read.
  const uint64_t shown = static_cast<uint64_t>(capacity);
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  // Its size first: a file beyond the limit is refused without a byte read.
  if (!text::RegularFileSize(path, size)) return ReplyError(out, capacity, 3, u"读取文件失败");
  if (size > kPageFileLimit) {
    return ReplyError(out, capacity, 3, u"文件过大：窗口最多打开 64 MiB 的文件，更大的文件请用命令行处理");
  }
  if (!text::ReadFileHead(path, 3 + 3 * shown + 4, bytes, size)) {
    return ReplyError(out, capacity, 3, u"读取文件失败");
  }
  bool bom = text::HasUtf8Bom(bytes);
  size_t skip = bom ? 3 : 0;
  std::u16string after = u",\"size\":";
  after += FormatUnsigned(size);
  after += bom ? u",\"bom\":true" : u",\"bom\":false";
  // Decoded and quoted straight into the reply, which shows its first capacity - 1 units.
  return ReplyOkWithUtf8(out, capacity, u"\"text\":",
                         text::AsChars(bytes.data() + skip, bytes.size() - skip), after);
}

int32_t PageWrite(const Tokens& tokens, char16_t* out, int32_t capacity) {
  std::u16string_view path = OptionValue(tokens, u"--path");
  if (path.empty()) return ReplyError(out, capacity, 2, u"缺少 --path");
  uint64_t written = 0;
  if (!WriteUtf8File(path, OptionValue(tokens, u"--text"), false, &written)) {
    return ReplyError(out, capacity, 3, u"写入文件失败");
  }
  std::u16string members = u"\"path\":";
  AppendJsonQuoted(members, path);
  members += u",\"bytes\":";
  members += FormatUnsigned(written);
  members += u",\"message\":\"结果已保存（UTF-8）\"";
  return ReplyOk(out, capacity, members);
}

}  // namespace app
