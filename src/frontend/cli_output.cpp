/*
 * Writes command results and errors to standard output and loads the commands' input files. UTF-16
 * text becomes UTF-8 first, and JSON strings then pass through one escaper. A string written in
 * pieces keeps a cut sequence in a buffer shared by the whole file, so its pieces must come in
 * order and be ended before another JSON string begins. Reading a file goes from opening to a size
 * check to the read, and the first step that fails sets the message.
 */
#include "frontend/cli_output.h"

#include <cstring>

#include "platform/files.h"
#include "platform/output.h"
#include "text/ascii.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "text/utf8.h"

namespace frontend {

namespace {

// "b64", "url", ... for the JSON envelope; "unknown" for help.
const char* ToolNameOf(Command command) {
  switch (command) {
    case Command::B64: return "b64";
    case Command::Url: return "url";
    case Command::Ts: return "ts";
    case Command::Json: return "json";
    case Command::Uuid: return "uuid";
    case Command::Rand: return "rand";
    case Command::Name: return "name";
    case Command::Lines: return "lines";
    default: return "unknown";
  }
}

}  // namespace

void WriteRaw(const void* bytes, int64_t count) {
  if (!bytes || count <= 0) return;
  platform::WriteOutput(bytes, static_cast<size_t>(count));
}

void WriteRaw(std::string_view bytes) { WriteRaw(bytes.data(), static_cast<int64_t>(bytes.size())); }

void WriteText(std::optional<std::u16string_view> units) {
  if (!units || units->empty()) return;
  text::HeapBuf bytes;
  if (!text::WideToUtf8(units->data(), static_cast<int64_t>(units->size()), bytes, text::ErrBuf()))
    return;
  WriteRaw(bytes.Data(), bytes.Length());
}

namespace {

// The bytes of a UTF-8 sequence that a piece of a string ended in the middle of; the next piece
// completes it.
std::string pendingPart;

// The escaped bytes, with or without the quotes around them. A JSON text is UTF-8 (RFC 8259):
// each malformed sequence becomes one U+FFFD, by the rule the page's replies follow. With
// continued set, a sequence cut at the end is held back for the next piece.
void WriteEscaped(std::string_view bytes, bool quoted, bool continued) {
  // Escaped text is staged in a small buffer so that a long string costs few write calls.
  char chunk[65536];
  size_t used = 0;
  auto flush = [&] {
    WriteRaw(chunk, static_cast<int64_t>(used));
    used = 0;
  };
  std::string joined;
  // Held bytes go in front of this piece: with E4 B8 held and AD arriving, the three decode
  // together as one character.
  if (!pendingPart.empty()) {
    joined = pendingPart + std::string(bytes);
    pendingPart.clear();
    bytes = joined;
  }
  if (quoted) chunk[used++] = '"';
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (used > sizeof(chunk) - 8) flush();
    const unsigned char b = *p;
    if (b >= 0x80) {
      char32_t cp;
      size_t subpart = 1;
      const size_t n = text::DecodeUtf8Sequence(p, end, cp, &subpart);
      if (n > 0) {
        std::memcpy(chunk + used, p, n);
        used += n;
        p += n;
      } else if (continued && p + subpart == end) {
        // A bad sequence that reaches the end of the piece may only be cut short, so it waits. One
        // that stops earlier can no longer be completed and is replaced below.
        pendingPart.assign(reinterpret_cast<const char*>(p), subpart);
        break;
      } else {
        std::memcpy(chunk + used, "\xEF\xBF\xBD", 3);
        used += 3;
        // Only the malformed part is skipped, so the byte after it is read afresh: E4 B8 41 gives
        // one U+FFFD and then "A".
        p += subpart;
      }
      continue;
    }
    ++p;
    if (b >= 0x20 && b != '"' && b != '\\') {
      chunk[used++] = static_cast<char>(b);
      continue;
    }
    chunk[used++] = '\\';
    switch (b) {
      case '"': chunk[used++] = '"'; break;
      case '\\': chunk[used++] = '\\'; break;
      case 0x08: chunk[used++] = 'b'; break;
      case 0x0C: chunk[used++] = 'f'; break;
      case 0x0A: chunk[used++] = 'n'; break;
      case 0x0D: chunk[used++] = 'r'; break;
      case 0x09: chunk[used++] = 't'; break;
      default:
        std::memcpy(chunk + used, "u00", 3);
        used += 3;
        chunk[used++] = text::kHexUpper[b >> 4];
        chunk[used++] = text::kHexUpper[b & 15];
    }
  }
  if (quoted) chunk[used++] = '"';
  // An empty chunk is harmless, as WriteRaw ignores a count of zero.
  flush();
}

}  // namespace

void WriteJsonBytes(std::string_view bytes) { WriteEscaped(bytes, true, false); }

void WriteJsonBytesPart(std::string_view bytes) { WriteEscaped(bytes, false, true); }

void EndJsonBytesParts() {
  // With no bytes to follow and continued off, what is still held can't be completed and comes out
  // as U+FFFD.
  if (!pendingPart.empty()) WriteEscaped({}, false, false);
}

void WriteJsonText(std::optional<std::u16string_view> units) {
  text::HeapBuf bytes;
  if (!units || units->empty() ||
      !text::WideToUtf8(units->data(), static_cast<int64_t>(units->size()), bytes, text::ErrBuf())) {
    // Text that fails to convert also gives "", so the member written before it still has a value
    // and the object stays valid JSON.
    WriteRaw("\"\"");
    return;
  }
  WriteJsonBytes(bytes.AsBytes());
}

void ReportError(const CliOptions& options, std::u16string_view message) {
  if (options.jsonOutput) {
    WriteRaw("{\"ok\":false,\"tool\":");
    WriteJsonBytes(ToolNameOf(options.command));
    WriteRaw(",\"error\":");
    WriteJsonText(message);
    WriteRaw("}\r\n");
    return;
  }
  WriteText(u"错误: ");
  WriteText(message.empty() ? std::u16string_view(u"未知错误") : message);
  WriteRaw("\r\n");
}

bool ReadCliFile(std::u16string_view path, text::HeapBuf& out, text::ErrBuf err) {
  // Both are cleared before the file is opened, so that a failed open leaves no bytes or message
  // from an earlier call.
  out.Reset();
  err.Clear();
  platform::File file;
  return OpenCliFile(path, file, err) && ReadOpenCliFile(file, out, err);
}

bool OpenCliFile(std::u16string_view path, platform::File& file, text::ErrBuf err) {
  file = platform::OpenForRead(text::NativePath(path), false, platform::FileKinds::AlsoStreams);
  if (file.IsOpen()) return true;
  err.Set(u"无法打开文件");
  return false;
}

bool CliFileSize(platform::File& file, uint64_t& size, text::ErrBuf err) {
  size = 0;
  if (platform::IsRegularFile(file) && (!platform::FileSize(file, size) || size > text::kMaxInputFile)) {
    err.Set(u"文件过大");
    return false;
  }
  return true;
}

bool ReadOpenCliFile(platform::File& file, text::HeapBuf& out, text::ErrBuf err) {
  uint64_t size = 0;
  if (!CliFileSize(file, size, err)) return false;
  // The limit is passed again because CliFileSize lets a pipe through with size 0; its length
  // shows only while it is read.
  switch (text::ReadOpenFile(file, text::kMaxInputFile, true, out)) {
    case text::ReadOutcome::Ok: return true;
    case text::ReadOutcome::NoMemory: err.Set(text::kOutOfMemory); break;
    default: err.Set(u"文件过大"); break;
  }
  return false;
}

}  // namespace frontend
