// Whole-file input and output of the Base64 tool. Files of up to 512 MiB are read whole, as the
// engine reader does, but into memory that is cheap to touch and by several threads at once.
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "text/file_read.h"
#include "tools/base64_core.h"

#if defined(__unix__)
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>
#define QUENLAR_B64_POSIX 1
#endif

namespace tools::base64_core {

namespace {

constexpr size_t kHugePage = 2u << 20;
// Below this a plain sequential read is as fast as anything.
constexpr size_t kParallelReadFrom = 8u << 20;

}  // namespace

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.mapped_ = false;
}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
  if (this != &other) {
    Free();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = false;
  }
  return *this;
}

LargeBlock::~LargeBlock() { Free(); }

void LargeBlock::Free() {
#ifdef QUENLAR_B64_POSIX
  if (mapped_ && data_) {
    munmap(data_, size_);
    data_ = nullptr;
  }
#endif
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

bool LargeBlock::Allocate(size_t size) {
  Free();
  if (size == 0) size = 1;
#ifdef QUENLAR_B64_POSIX
  if (size >= kHugePage) {
    size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);
#endif
    data_ = static_cast<uint8_t*>(p);
    size_ = rounded;
    mapped_ = true;
    return true;
  }
#endif
  data_ = static_cast<uint8_t*>(std::malloc(size));
  size_ = size;
  return data_ != nullptr;
}

bool ReadWholeFile(std::u16string_view path, size_t extra, LargeBlock& block, size_t& count,
                   text::ErrBuf err) {
  count = 0;
  err.Clear();
  platform::File file = platform::OpenForRead(text::NativePath(path));
  if (!file.IsOpen()) {
    err.Set(u"无法打开输入文件");
    return false;
  }
  uint64_t size = 0;
  if (!platform::FileSize(file, size) || size > text::kMaxInputFile) {
    err.Set(u"文件过大或无法读取大小（上限 512MB）");
    return false;
  }
  if (!block.Allocate(static_cast<size_t>(size) + extra + 1)) {
    err.Set(u"内存不足");
    return false;
  }
  uint8_t* data = block.Data();
  size_t got = 0;
#ifdef QUENLAR_B64_POSIX
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  unsigned parts = size < kParallelReadFrom ? 1 : std::min(8u, hw);
  if (parts > 1) {
    // Each part reads its own range with positioned reads; the result is what one sequential
    // reader would see: everything up to the first range that came up short.
    size_t step = static_cast<size_t>(size) / parts / kHugePage * kHugePage;
    if (step == 0) parts = 1;
    std::vector<size_t> arrived(parts, 0);
    std::vector<char> failed(parts, 0);
    auto readPart = [&](unsigned k) {
      size_t begin = step * k;
      size_t end = k + 1 == parts ? static_cast<size_t>(size) : begin + step;
      size_t done = 0;
      while (begin + done < end) {
        ssize_t n = pread(file.Fd(), data + begin + done, end - begin - done,
                          static_cast<off_t>(begin + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          failed[k] = 1;
          break;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
      }
      arrived[k] = done;
    };
    if (parts > 1) {
      std::vector<std::thread> threads;
      for (unsigned k = 1; k < parts; ++k) {
        bool started = false;
        try {
          threads.emplace_back(readPart, k);
          started = true;
        } catch (...) {
        }
        if (!started) readPart(k);
      }
      readPart(0);
      for (auto& t : threads) t.join();
      for (unsigned k = 0; k < parts; ++k) {
        if (failed[k]) {
          err.Set(u"读取输入文件失败");
          return false;
        }
        size_t begin = step * k;
        size_t end = k + 1 == parts ? static_cast<size_t>(size) : begin + step;
        got = begin + arrived[k];
        if (begin + arrived[k] < end) break;
      }
      count = got;
      data[got] = 0;
      return true;
    }
  }
#endif
  while (got < size) {
    int64_t n = platform::ReadSome(file, data + got, static_cast<size_t>(size - got));
    if (n < 0) {
      err.Set(u"读取输入文件失败");
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  count = got;
  data[got] = 0;
  return true;
}

bool WriteWholeFile(std::u16string_view path, const uint8_t* bytes, size_t count,
                    text::ErrBuf err) {
  platform::File file = platform::CreateAlways(text::NativePath(path));
  if (!file.IsOpen()) {
    err.Set(u"无法创建输出文件");
    return false;
  }
  if (count > 0 && !platform::WriteAll(file, bytes, count)) {
    err.Set(u"写入输出文件失败");
    return false;
  }
  return true;
}

bool EncodeFileToBlock(std::u16string_view path, const Base64Options& options, LargeBlock& out,
                       size_t& count, text::ErrBuf err) {
  count = 0;
  LargeBlock input;
  size_t inputCount = 0;
  if (!ReadWholeFile(path, 0, input, inputCount, err)) return false;
  size_t length = static_cast<size_t>(EncodedLength(static_cast<int64_t>(inputCount), options.noPad));
  if (!out.Allocate(length + 2)) {
    err.Set(u"内存不足");
    return false;
  }
  EncodeInto(input.Data(), inputCount, options, out.Data());
  count = length;
  return true;
}

bool DecodeBlockToBlock(const uint8_t* in, size_t count, LargeBlock& out, size_t& outCount,
                        text::ErrBuf err) {
  outCount = 0;
  if (!out.Allocate(count / 4 * 3 + 4)) {
    err.Set(u"内存不足");
    return false;
  }
  if (!DecodeInto(in, count, out.Data(), outCount, err)) {
    out = LargeBlock();
    return false;
  }
  return true;
}

}  // namespace tools::base64_core
