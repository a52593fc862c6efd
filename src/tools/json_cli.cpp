#include <string_view>

#include "frontend/cli_output.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "text/ascii.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "tools/json.h"
#include "tools/json_print.h"

namespace tools {
namespace {

// Writes the head of the output before the first piece of the result.
struct Stream {
  const frontend::CliOptions* options;
  int mode;
  bool started = false;
  void Start() {
    if (started) return;
    started = true;
    if (options->jsonOutput) {
      frontend::WriteRaw(mode == kJsonMinify ? "{\"ok\":true,\"tool\":\"json\",\"op\":\"minify\",\"result\":\""
                                             : "{\"ok\":true,\"tool\":\"json\",\"op\":\"format\",\"result\":\"");
    }
  }
  static void Piece(void* context, const uint8_t* bytes, size_t count) {
    auto* self = static_cast<Stream*>(context);
    self->Start();
    const std::string_view piece(reinterpret_cast<const char*>(bytes), count);
    if (self->options->jsonOutput) {
      frontend::WriteJsonBytesPart(piece);
    } else {
      frontend::WriteRaw(piece);
    }
  }
};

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
      bytes = text::WithoutUtf8Bom(std::span<const uint8_t>(view.Data(), view.Size()));
    } else {
      if (!frontend::ReadOpenCliFile(file, input, message.Buf())) {
        frontend::ReportError(options, message.View());
        return 3;
      }
      bytes = text::WithoutUtf8Bom(std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length())));
    }
  } else {
    if (!text::WideToUtf8(options.text->data(), static_cast<int64_t>(options.text->size()), input,
                          message.Buf())) {
      frontend::ReportError(options, message.View());
      return 1;
    }
    bytes = std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length()));
  }

  // Format and minify are printed straight to standard output once the document is known to be
  // valid: the command line holds no output, so the page's output ceiling does not apply here.
  const int mode = options.jsonOp;
  bool ok = JsonTransform(bytes, kJsonValidate, options.indent, nullptr, nullptr, nullptr, message.Buf());
  if (view.Damaged()) {
    // The file shrank while mapped: answer what reading it now gives, as the copying reader would.
    if (!frontend::ReadOpenCliFile(file, input, message.Buf())) {
      frontend::ReportError(options, message.View());
      return 3;
    }
    bytes = text::WithoutUtf8Bom(std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length())));
    ok = JsonTransform(bytes, kJsonValidate, options.indent, nullptr, nullptr, nullptr, message.Buf());
  }
  if (!ok) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  if (mode == kJsonValidate) {
    if (options.jsonOutput) {
      frontend::WriteRaw("{\"ok\":true,\"tool\":\"json\",\"op\":\"validate\",\"valid\":true}\r\n");
    } else {
      frontend::WriteText(u"JSON 合法");
      frontend::WriteRaw("\r\n");
    }
    return 0;
  }
  Stream stream{&options, mode};
  if (!json_print::Print(bytes, mode, options.indent, &Stream::Piece, &stream)) {
    frontend::ReportError(options, text::kOutOfMemory);
    return 1;
  }
  stream.Start();
  if (options.jsonOutput) frontend::EndJsonBytesParts();
  frontend::WriteRaw(options.jsonOutput ? std::string_view("\"}\r\n") : "\r\n");
  return 0;
}

}  // namespace tools
