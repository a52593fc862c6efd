#pragma once
// Whole-file readers of the engines and the page sub-commands.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/err_buf.h"
#include "text/heap_buf.h"

namespace text {

constexpr uint64_t kMaxInputFile = 536870912;  // 512 MiB, inclusive

// UTF-16 path to the file system's native form (UTF-8; unpaired surrogates become U+FFFD).
std::string NativePath(std::u16string_view path);

// Engine reader: at most 512 MiB; the block holds the bytes and a terminator.
bool ReadInputFile(std::u16string_view path, HeapBuf& out, ErrBuf err);
// Page reader: at most 2,147,483,647 bytes, which must all arrive.
bool ReadFileBytes(std::u16string_view path, std::vector<uint8_t>& out);

}  // namespace text
