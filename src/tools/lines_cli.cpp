#include <string>

#include "frontend/cli_output.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "text/ascii.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "tools/lines.h"

namespace tools {

namespace {

// Standard output as the engines' sink: raw lines, or the JSON envelope with the result escaped
// piece by piece.
struct CliSink {
  const frontend::CliOptions* options;
  const platform::MappedFile* view = nullptr;
  bool started = false;
  bool dropped = false;  // the mapped file shrank before the first byte went out

  // False when the output is to be dropped.
  bool Begin() {
    if (!started) {
      started = true;
      dropped = view && view->Damaged();
    }
    return !dropped;
  }
  static void Start(void* context, int32_t lineCount) {
    if (!static_cast<CliSink*>(context)->Begin()) return;
    frontend::WriteRaw("{\"ok\":true,\"tool\":\"lines\",\"lines\":");
    frontend::WriteRaw(text::Decimal(lineCount));
    frontend::WriteRaw(",\"result\":\"");
  }
  static void Piece(void* context, const uint8_t* bytes, size_t count) {
    auto* self = static_cast<CliSink*>(context);
    if (!self->Begin()) return;
    const std::string_view piece(reinterpret_cast<const char*>(bytes), count);
    if (self->options->jsonOutput) {
      frontend::WriteJsonBytesPart(piece);
    } else {
      frontend::WriteRaw(piece);
    }
  }
};

bool RunEngine(const frontend::CliOptions& options, std::span<const uint8_t> bytes, CliSink& sink,
               text::ErrBuf err) {
  tools::LinesOutput output;
  output.piece = &CliSink::Piece;
  output.context = &sink;
  if (options.jsonOutput) output.start = &CliSink::Start;
  int32_t lineCount = 0;
  return options.linesOp == 1
             ? LinesSortTo(bytes, options.ignoreCase, options.descending, output, lineCount, err)
             : LinesDedupeTo(bytes, output, lineCount, err);
}

}  // namespace

int RunLinesCommand(const frontend::CliOptions& options) {
  text::ErrMessage message;
  text::HeapBuf input;
  std::span<const uint8_t> bytes;
  platform::File file;
  platform::MappedFile view;
  if (options.text) {
    if (!text::WideToUtf8(options.text->data(), static_cast<int64_t>(options.text->size()), input,
                          message.Buf())) {
      frontend::ReportError(options, message.View());
      return 1;
    }
    bytes = std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length()));
  } else if (options.file) {
    // The command line's reader, except that a regular file is mapped rather than copied when it
    // can be: the text is then held once, in the file's cached pages.
    file = platform::OpenForRead(text::NativePath(*options.file), false, platform::FileKinds::AlsoStreams);
    if (!file.IsOpen()) {
      frontend::ReportError(options, u"无法打开文件");
      return 3;
    }
    uint64_t size = 0;
    const bool regular = platform::IsRegularFile(file);
    if (regular && (!platform::FileSize(file, size) || size > text::kMaxInputFile)) {
      frontend::ReportError(options, u"文件过大");
      return 3;
    }
    if (regular && size > 0 && view.Map(file, static_cast<size_t>(size))) {
      bytes = std::span<const uint8_t>(view.Data(), view.Size());
    } else {
      if (!frontend::ReadOpenCliFile(file, input, message.Buf())) {
        frontend::ReportError(options, message.View());
        return 3;
      }
      bytes = std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length()));
    }
  } else {
    frontend::ReportError(options, u"缺少 --text 或 --file 输入");
    return 2;
  }
  CliSink sink{&options, &view};
  bool ok = RunEngine(options, bytes, sink, message.Buf());
  if (sink.dropped || (!sink.started && view.Damaged())) {
    // The file shrank while mapped: answer what reading it now gives, as the copying reader would.
    sink = CliSink{&options};
    if (!frontend::ReadOpenCliFile(file, input, message.Buf())) {
      frontend::ReportError(options, message.View());
      return 3;
    }
    bytes = std::span<const uint8_t>(input.Bytes(), static_cast<size_t>(input.Length()));
    ok = RunEngine(options, bytes, sink, message.Buf());
  }
  if (!ok) {
    frontend::ReportError(options, message.View());
    return 1;
  }
  if (options.jsonOutput) {
    frontend::EndJsonBytesParts();
    frontend::WriteRaw("\"}\r\n");
  }
  return 0;
}

}  // namespace tools
