#include <string>

#include "frontend/cli_output.h"
#include "platform/files.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "tools/lines.h"

namespace tools {

namespace {

// ReadCliFile's contract (messages, the inclusive 512 MiB limit, a short read ends the data), with
// the block asked for huge pages: filling 4 KiB pages one by one costs more than the sort itself.
bool ReadLinesFile(std::u16string_view path, text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  platform::File file = platform::OpenForRead(text::NativePath(path));
  if (!file.IsOpen()) {
    err.Set(u"无法打开文件");
    return false;
  }
  uint64_t size = 0;
  if (!platform::FileSize(file, size) || size > text::kMaxInputFile) {
    err.Set(u"文件过大");
    return false;
  }
  text::HeapBuf buf = text::HeapBuf::NewBytes(static_cast<int64_t>(size));
  if (buf.IsNull()) {
    err.Set(u"内存不足");
    return false;
  }
  lines_detail::HintHugePages(buf.Data(), static_cast<size_t>(size) + 1);
  uint64_t got = 0;
  while (got < size) {
    int64_t n = platform::ReadSome(file, buf.Bytes() + got, static_cast<size_t>(size - got));
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  buf.SetByteLength(static_cast<int32_t>(got));
  out = std::move(buf);
  return true;
}

}  // namespace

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
    if (!ReadLinesFile(*options.file, input, message.Buf())) {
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
  frontend::WriteRaw(std::to_string(lineCount));
  frontend::WriteRaw(",\"result\":");
  frontend::WriteJsonBytes(result.AsBytes());
  frontend::WriteRaw("}\r\n");
  return 0;
}

}  // namespace tools
