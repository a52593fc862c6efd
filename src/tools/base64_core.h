#pragma once
// Inner pieces of the Base64 tool shared by the engine, the command and the benchmarks: the
// codec kernels over raw memory and the large-file plumbing of the command line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/err_buf.h"
#include "tools/base64.h"

namespace tools::base64_core {

// Length of the Base64 text of count bytes.
int64_t EncodedLength(int64_t count, bool noPad);
// Writes EncodedLength(count) characters to out, without a terminator. Large inputs are split
// across threads; the text is the same.
void EncodeInto(const uint8_t* in, size_t count, const Base64Options& options, uint8_t* out);
// Decodes count bytes into out, which must hold count / 4 * 3 + 3 bytes. On failure the message
// (with its 1-based position) is in err and outLength is 0.
bool DecodeInto(const uint8_t* in, size_t count, uint8_t* out, size_t& outLength, text::ErrBuf err);

// Plain reference loops: the oracle of the tests and fuzzers.
void EncodeReference(const uint8_t* in, size_t count, const Base64Options& options, uint8_t* out);
bool DecodeReference(const uint8_t* in, size_t count, uint8_t* out, size_t& outLength,
                     text::ErrBuf err);

// Memory for whole inputs and outputs: mapped directly where the system allows it and asked for
// huge pages, because first touches of fresh 4 KiB pages dominate the cost of a large file.
class LargeBlock {
 public:
  LargeBlock() = default;
  LargeBlock(LargeBlock&& other) noexcept;
  LargeBlock& operator=(LargeBlock&& other) noexcept;
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;
  ~LargeBlock();

  // Fresh block of at least size bytes (size 0 is served); false when memory is refused.
  bool Allocate(size_t size);
  uint8_t* Data() const { return data_; }

 private:
  void Free();
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// Reads a whole file of at most 512 MiB with the engine reader's messages ("无法打开输入文件",
// "文件过大或无法读取大小（上限 512MB）", "内存不足", "读取输入文件失败"). The block has room for
// `extra` more bytes after the data. count is the number of bytes actually read.
bool ReadWholeFile(std::u16string_view path, size_t extra, LargeBlock& block, size_t& count,
                   text::ErrBuf err);
// Creates or replaces the file and writes every byte: "无法创建输出文件", "写入输出文件失败".
bool WriteWholeFile(std::u16string_view path, const uint8_t* bytes, size_t count, text::ErrBuf err);

// Encodes a file into a LargeBlock (count characters, room for two more): the command line's
// path, with the messages of Base64EncodeFile.
bool EncodeFileToBlock(std::u16string_view path, const Base64Options& options, LargeBlock& out,
                       size_t& count, text::ErrBuf err);
// Decodes a file into a LargeBlock with the messages of Base64Decode and the reader given.
bool DecodeBlockToBlock(const uint8_t* in, size_t count, LargeBlock& out, size_t& outCount,
                        text::ErrBuf err);

}  // namespace tools::base64_core
