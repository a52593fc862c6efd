/*
 * Reads files whole or from the start, into an owned block or a byte vector. The block readers
 * allocate once when a regular file reports its size, and otherwise grow a block until the stream
 * ends. ReadInputFile turns the outcome of that read into a message, while the vector readers
 * share ReadFileHead and report only success or failure.
 */
#include "text/file_read.h"

#include <cstdlib>
#include <new>

#include "text/ascii.h"
#include "text/utf8.h"

namespace text {

std::string NativePath(std::u16string_view path) { return PathToUtf8(path); }

namespace {

// Reads to the end of a stream into a block that doubles as it fills.
ReadOutcome ReadToEnd(platform::File& file, uint64_t limit, bool stopAtFailure, HeapBuf& out) {
  const uint64_t most = limit + 1;  // one byte past the limit tells that there is more
  uint64_t capacity = most < 65536 ? most : 65536;
  // The extra byte is for the terminator and is not counted in capacity.
  auto* block = static_cast<uint8_t*>(Allocate(capacity + 1));
  if (!block) return ReadOutcome::NoMemory;
  uint64_t got = 0;
  for (;;) {
    if (got == capacity) {
      // A block filled to limit + 1 bytes proves the stream too long. With a limit of 100000 the
      // capacity goes from 65536 to 100001, not to 131072.
      if (capacity == most) {
        Release(block);
        return ReadOutcome::TooLarge;
      }
      const uint64_t larger = capacity * 2 < most ? capacity * 2 : most;
      auto* bigger = static_cast<uint8_t*>(std::realloc(block, static_cast<size_t>(larger + 1)));
      // A refused realloc leaves the old block allocated, so block keeps its pointer until here
      // and is released.
      if (!bigger) {
        Release(block);
        return ReadOutcome::NoMemory;
      }
      block = bigger;
      capacity = larger;
    }
    bool failed = false;
    const uint64_t want = capacity - got;
    const size_t n = platform::ReadFull(file, block + got, static_cast<size_t>(want), failed);
    got += n;
    if (failed && !stopAtFailure) {
      Release(block);
      return ReadOutcome::ReadFailed;
    }
    // A short count is taken as the end of the stream. A failure gets here only with
    // stopAtFailure, and the bytes read before it are kept.
    if (failed || n < want) break;
  }
  block[got] = 0;
  out = HeapBuf(block, static_cast<int32_t>(got));
  return ReadOutcome::Ok;
}

}  // namespace

ReadOutcome ReadOpenFile(platform::File& file, uint64_t limit, bool stopAtFailure, HeapBuf& out) {
  out.Reset();
  uint64_t size = 0;
  // An empty regular file also goes this way and ends as Ok with length 0.
  if (!platform::IsRegularFile(file) || !platform::FileSize(file, size) || size == 0) {
    return ReadToEnd(file, limit, stopAtFailure, out);
  }
  if (size > limit) return ReadOutcome::TooLarge;
  HeapBuf buf = HeapBuf::NewBytes(static_cast<int64_t>(size));
  if (buf.IsNull()) return ReadOutcome::NoMemory;
  bool failed = false;
  const size_t got = platform::ReadFull(file, buf.Bytes(), static_cast<size_t>(size), failed);
  if (failed && !stopAtFailure) return ReadOutcome::ReadFailed;
  buf.SetByteLength(static_cast<int32_t>(got));
  out = std::move(buf);
  return ReadOutcome::Ok;
}

bool ReadInputFile(std::u16string_view path, HeapBuf& out, ErrBuf err) {
  out.Reset();
  err.Clear();
  platform::File file = platform::OpenForRead(NativePath(path));
  if (!file.IsOpen()) {
    err.Set(u"无法打开输入文件");
    return false;
  }
  uint64_t size = 0;
  // An unreadable size is set one past the limit, so it shares the TooLarge message and no read is
  // tried.
  if (!platform::FileSize(file, size)) size = kMaxInputFile + 1;
  switch (size > kMaxInputFile ? ReadOutcome::TooLarge : ReadOpenFile(file, kMaxInputFile, false, out)) {
    case ReadOutcome::Ok: return true;
    case ReadOutcome::TooLarge: err.Set(u"文件过大或无法读取大小（上限 512MB）"); break;
    case ReadOutcome::NoMemory: err.Set(kOutOfMemory); break;
    case ReadOutcome::ReadFailed: err.Set(u"读取输入文件失败"); break;
  }
  return false;
}

bool ReadFileHead(std::u16string_view path, uint64_t most, std::vector<uint8_t>& out, uint64_t& size) {
  out.clear();
  size = 0;
  platform::File file = platform::OpenForRead(NativePath(path), true);
  if (!file.IsOpen()) return false;
  // A file that is too large fails the call but leaves its real size in size.
  if (!platform::FileSize(file, size) || size > 2147483647ULL) return false;
  const uint64_t want = size < most ? size : most;
  if (want == 0) return true;
  // A refused block is a failed read, not an exception on a runner thread.
  try {
    out.resize(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // One logical read; short reads of a regular file are continued.
  bool failed = false;
  if (platform::ReadFull(file, out.data(), static_cast<size_t>(want), failed) != want) {
    out.clear();
    return false;
  }
  return true;
}

bool RegularFileSize(std::u16string_view path, uint64_t& size) {
  size = 0;
  platform::File file = platform::OpenForRead(NativePath(path), true);
  return file.IsOpen() && platform::FileSize(file, size);
}

bool ReadFileBytes(std::u16string_view path, std::vector<uint8_t>& out) {
  uint64_t size = 0;
  // With no cap from most, the smaller of the two is the whole file size.
  return ReadFileHead(path, UINT64_MAX, out, size);
}

}  // namespace text
