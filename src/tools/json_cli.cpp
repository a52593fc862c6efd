#include <atomic>
#include <cstring>
#include <string_view>

#include "frontend/cli_output.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "text/ascii.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "text/parallel.h"
#include "tools/json_fast.h"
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

// A regular file from its start (past a UTF-8 byte-order mark) up to the size it reported, ending
// sooner where a read comes up short or fails, as the whole-file reader does. Read side by side
// at offsets by several threads.
struct FileSource {
  platform::File* file;
  uint64_t start;
  uint64_t limit;
  std::atomic<uint64_t> end;  // where a read came up short, else limit

  FileSource(platform::File& f, uint64_t from, uint64_t to) : file(&f), start(from), limit(to), end(to) {}
  uint64_t Length() const { return end.load() - start; }

  static size_t Read(void* context, uint8_t* into, size_t count, uint64_t offset) {
    auto* self = static_cast<FileSource*>(context);
    const uint64_t at = self->start + offset;
    if (at >= self->end.load(std::memory_order_relaxed)) return 0;
    const uint64_t left = self->end.load(std::memory_order_relaxed) - at;
    const size_t want = left < count ? static_cast<size_t>(left) : count;
    bool failed = false;
    const size_t got = platform::ReadFullAt(*self->file, into, want, at, failed);
    if (got < want) {
      uint64_t seen = self->end.load();
      while (at + got < seen && !self->end.compare_exchange_weak(seen, at + got)) {
      }
      return got;
    }
    return want < count ? want : count;
  }
};

void ReportValid(const frontend::CliOptions& options) {
  if (options.jsonOutput) {
    frontend::WriteRaw("{\"ok\":true,\"tool\":\"json\",\"op\":\"validate\",\"valid\":true}\r\n");
  } else {
    frontend::WriteText(u"JSON 合法");
    frontend::WriteRaw("\r\n");
  }
}

// Answers the exit code, or -1 when the whole document must be read and judged by the scanner (it
// is not known to be valid, or memory was refused before anything was written). The file is read
// twice, once to judge it and once to print it, through reused blocks: nothing is written unless
// the whole document is valid, and memory does not grow with the file.
int RunStreamed(const frontend::CliOptions& options, platform::File& file, uint64_t size) {
  static const uint8_t kBom[3] = {0xEF, 0xBB, 0xBF};
  uint8_t head[3] = {};
  bool failed = false;
  const uint64_t start = platform::ReadFullAt(file, head, 3, 0, failed) == 3 && std::memcmp(head, kBom, 3) == 0 ? 3 : 0;
  FileSource judge(file, start, size);
  if (!json_fast::ValidateStream(&FileSource::Read, &judge, size - start)) return -1;
  const int mode = options.jsonOp;
  if (mode == kJsonValidate) {
    ReportValid(options);
    return 0;
  }
  // The second reading stops where the first ended.
  FileSource print(file, start, judge.end.load());
  Stream stream{&options, mode};
  if (!json_print::PrintStream(&FileSource::Read, &print, mode, options.indent, judge.Length(), &Stream::Piece,
                               &stream)) {
    if (!stream.started) return -1;
    frontend::ReportError(options, text::kOutOfMemory);
    return 1;
  }
  if (print.end.load() != judge.end.load()) {
    // The file shrank between the readings: what was printed is not the document judged.
    frontend::ReportError(options, u"读取输入文件失败");
    return 3;
  }
  stream.Start();
  if (options.jsonOutput) frontend::EndJsonBytesParts();
  frontend::WriteRaw(options.jsonOutput ? std::string_view("\"}\r\n") : "\r\n");
  return 0;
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
    // A regular file is read a window at a time. One that pass does not confirm is judged whole
    // by the scanner, whose messages and positions are the only ones: mapped rather than copied
    // when it can be, since copying 100 MiB into fresh memory costs more than scanning it.
    if (!frontend::OpenCliFile(*options.file, file, message.Buf()) || !frontend::CliFileSize(file, size, message.Buf())) {
      frontend::ReportError(options, message.View());
      return 3;
    }
    const bool regular = platform::IsRegularFile(file);
    if (regular && size > 0) {
      const int code = RunStreamed(options, file, size);
      if (code >= 0) return code;
      // Positioned reads move a Windows handle's file pointer; the whole reading starts over.
      if (!platform::Rewind(file)) {
        frontend::ReportError(options, u"读取输入文件失败");
        return 3;
      }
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
    ReportValid(options);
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
