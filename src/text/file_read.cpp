#include "text/file_read.h"

#include <new>

#include "platform/files.h"
#include "text/utf8.h"

namespace text {

std::string NativePath(std::u16string_view path) { return Utf16ToUtf8(path); }

bool ReadInputFile(std::u16string_view path, HeapBuf& out, ErrBuf err) {
  out.Reset();
  err.Clear();
  platform::File file = platform::OpenForRead(NativePath(path));
  if (!file.IsOpen()) {
    err.Set(u"无法打开输入文件");
    return false;
  }
  uint64_t size = 0;
  if (!platform::FileSize(file, size) || size > kMaxInputFile) {
    err.Set(u"文件过大或无法读取大小（上限 512MB）");
    return false;
  }
  HeapBuf buf = HeapBuf::NewBytes(static_cast<int64_t>(size));
  if (buf.IsNull()) {
    err.Set(u"内存不足");
    return false;
  }
  uint64_t got = 0;
  while (got < size) {
    int64_t n = platform::ReadSome(file, buf.Bytes() + got, static_cast<size_t>(size - got));
    if (n < 0) {
      err.Set(u"读取输入文件失败");
      return false;
    }
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  buf.SetByteLength(static_cast<int32_t>(got));
  out = std::move(buf);
  return true;
}

bool ReadFileBytes(std::u16string_view path, std::vector<uint8_t>& out) {
  out.clear();
  platform::File file = platform::OpenForRead(NativePath(path), true);
  if (!file.IsOpen()) return false;
  uint64_t size = 0;
  if (!platform::FileSize(file, size) || size > 2147483647ULL) return false;
  if (size == 0) return true;
  // A refused block is a failed read, not an exception on a runner thread.
  try {
    out.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // One logical read of the whole size; short reads of a regular file are continued.
  uint64_t got = 0;
  while (got < size) {
    int64_t n = platform::ReadSome(file, out.data() + got, static_cast<size_t>(size - got));
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  if (got != size) {
    out.clear();
    return false;
  }
  return true;
}

}  // namespace text
