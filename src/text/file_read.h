#pragma once
// Whole-file readers of the engines and the page sub-commands, and the one read loop under every
// whole-file read of the tools.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace text {

constexpr uint64_t kMaxInputFile = 536870912;  // 512 MiB, inclusive

// UTF-16 path to the file system's native form: UTF-8, with U+DC80..U+DCFF as the raw bytes
// they stand for (see PathToUtf16).
std::string NativePath(std::u16string_view path);

enum class ReadOutcome { Ok, TooLarge, NoMemory, ReadFailed };

// Reads an open file whole into a terminated block. A regular file is read up to the size it
// reports now (it may end sooner); anything else, and a regular file that reports size 0 (/proc),
// is read to its end. More than limit bytes: TooLarge. A failing read is ReadFailed, or with
// stopAtFailure the end of the file. Each caller words the outcomes its own way.
ReadOutcome ReadOpenFile(platform::File& file, uint64_t limit, bool stopAtFailure, HeapBuf& out);

// Engine reader (regular files only): at most 512 MiB; the block holds the bytes and a
// terminator.
bool ReadInputFile(std::u16string_view path, HeapBuf& out, ErrBuf err);
// Page reader (regular files only): at most 2,147,483,647 bytes, which must all arrive.
bool ReadFileBytes(std::u16string_view path, std::vector<uint8_t>& out);
// The page reader for a file of which only the start is wanted: the file's size (at most
// 2,147,483,647 bytes) goes to size, and its first min(size, most) bytes, which must all arrive,
// to out.
bool ReadFileHead(std::u16string_view path, uint64_t most, std::vector<uint8_t>& out, uint64_t& size);
// The size of a regular file, without reading any of it; false when it cannot be opened or sized.
bool RegularFileSize(std::u16string_view path, uint64_t& size);

}  // namespace text
