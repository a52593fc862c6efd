#include <string_view>

#include "frontend/cli_output.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "tools/json.h"

namespace tools {
namespace {

std::span<const uint8_t> WithoutBom(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return bytes.subspan(3);
  return bytes;
}

}  // namespace

int RunJsonCommand(const frontend::CliOptions& options) {
  if (!options.text && !options.file) {
    frontend::ReportError(options, u"缺少 --text 或 --file 输入");
    return 2;
  }
  text::ErrMessage message;
  text::HeapBuf input;
  std::span<const uint8_t> bytes;
  platform::File file;
  platform::MappedFile view;
  uint64_t size = 0;
  if (options.file) {
    // The command line's reader, except that the file is mapped rather than copied when it can
    // be: copying 100 MiB into fresh memory costs more than scanning it.
    file = platform::OpenForRead(text::NativePath(*options.file), false, platform::FileKinds::AlsoStreams);
    if (!file.IsOpen()) {
      frontend::ReportError(options, u"无法打开文件");
      return 3;
    }
    const bool regular = platform::IsRegularFile(file);
    if (regular && (!platform::FileSize(file, size) || size > text::kMaxInputFile)) {
      frontend::ReportError(options, u"文件过大");
      return 3;
    }
    if (regular && size > 0 && view.Map(file, static_cast<size_t>(size))) {
      bytes = WithoutBom(std::span<const uint8_t>(view.Data(), view.Size()));
    } else {
      if (!frontend::ReadOpenCliFile(file, input, message.Buf())) {
        frontend::ReportError(options, message.View());
        return 3;
      }
      bytes = WithoutBom(std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length())));
    }
  } else {
    if (!text::WideToUtf8(options.text->data(), static_cast<int64_t>(options.text->size()), input,
                          message.Buf())) {
      frontend::ReportError(options, message.View());
      return 1;
    }
    bytes = std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length()));
  }

  const int mode = options.jsonOp;
  text::HeapBuf result;
  bool ok = JsonTransform(bytes, mode, options.indent, mode == kJsonValidate ? nullptr : &result,
                          nullptr, nullptr, message.Buf());
  if (view.Damaged()) {
    // The file shrank while mapped: answer what reading it now gives, as the copying reader would.
    if (!frontend::ReadOpenCliFile(file, input, message.Buf())) {
      frontend::ReportError(options, message.View());
      return 3;
    }
    bytes = WithoutBom(std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length())));
    ok = JsonTransform(bytes, mode, options.indent, mode == kJsonValidate ? nullptr : &result,
                       nullptr, nullptr, message.Buf());
  }
  if (!ok) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  input.Reset();  // the input is no longer needed while the result is written

  if (!options.jsonOutput) {
    if (mode == kJsonValidate)
      frontend::WriteText(u"JSON 合法");
    else
      frontend::WriteRaw(result.Data(), result.Length());
    frontend::WriteRaw("\r\n");
    return 0;
  }
  if (mode == kJsonValidate) {
    frontend::WriteRaw("{\"ok\":true,\"tool\":\"json\",\"op\":\"validate\",\"valid\":true}\r\n");
    return 0;
  }
  frontend::WriteRaw(mode == kJsonMinify ? "{\"ok\":true,\"tool\":\"json\",\"op\":\"minify\",\"result\":"
                                         : "{\"ok\":true,\"tool\":\"json\",\"op\":\"format\",\"result\":");
  frontend::WriteJsonBytes(result.AsBytes());
  frontend::WriteRaw("}\r\n");
  return 0;
}

}  // namespace tools
