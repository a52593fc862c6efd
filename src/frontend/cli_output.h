#pragma once
// Writers of the command line: everything goes to standard output, errors included.
#include <cstdint>
#include <optional>
#include <string_view>

#include "frontend/cli_options.h"
#include "platform/files.h"
#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace frontend {

// Bytes unchanged (fixed ASCII fragments such as `,"result":`, "}\r\n").
void WriteRaw(const void* bytes, int64_t count);
void WriteRaw(std::string_view bytes);
// UTF-16 as UTF-8; nothing for absent or empty text.
void WriteText(std::optional<std::u16string_view> units);
// A quoted JSON string of UTF-8 bytes, escaping bytes below 0x20, quote and backslash; each
// malformed UTF-8 sequence becomes U+FFFD, so that the object stays JSON text.
void WriteJsonBytes(std::string_view bytes);
// The same escapes without the quotes: one piece of a string written in several (a sequence cut
// between two pieces is kept whole). EndJsonBytesParts ends the string's last piece.
void WriteJsonBytesPart(std::string_view bytes);
void EndJsonBytesParts();
// Absent text gives "".
void WriteJsonText(std::optional<std::u16string_view> units);

// The error object in JSON mode, "错误: " + message + CR LF otherwise.
void ReportError(const CliOptions& options, std::u16string_view message);

// Input files of the commands: at most 512 MiB (inclusive), terminated block, messages
// "无法打开文件", "文件过大", "内存不足". Pipes, FIFOs and /proc files are read to their end.
bool ReadCliFile(std::u16string_view path, text::HeapBuf& out, text::ErrBuf err);
// ReadCliFile's reading step for a file already opened.
bool ReadOpenCliFile(platform::File& file, text::HeapBuf& out, text::ErrBuf err);
// Its steps for a command that reads the file its own way: opening, with "无法打开文件"; the size
// of a regular file (0 for any other), with "文件过大" when it is over the limit or cannot be told.
bool OpenCliFile(std::u16string_view path, platform::File& file, text::ErrBuf err);
bool CliFileSize(platform::File& file, uint64_t& size, text::ErrBuf err);

}  // namespace frontend
