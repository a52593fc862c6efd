// File input and output of the Base64 tool. Large files go through reused piece buffers: on this
// class of machine the first touch of fresh memory costs more than the codec itself.
#include <algorithm>

#include "platform/files.h"
#include "text/file_read.h"
#include "tools/base64_core.h"

namespace tools::base64_core {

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

namespace {

// Pieces small enough to stay in the caches between the read and the codec; the encoder's is a
// multiple of 3 so that only the last piece can carry padding.
constexpr size_t kEncodePiece = 3u << 20;
constexpr size_t kDecodePiece = 4u << 20;

bool OpenInput(std::u16string_view path, platform::File& file, uint64_t& size, text::ErrBuf err) {
  file = platform::OpenForRead(text::NativePath(path));
  if (!file.IsOpen()) {
    err.Set(u"无法打开输入文件");
    return false;
  }
  if (!platform::FileSize(file, size) || size > text::kMaxInputFile) {
    err.Set(u"文件过大或无法读取大小（上限 512MB）");
    return false;
  }
  return true;
}

// Fills buffer up to want bytes; answers the count, or -1 when a read fails. Fewer bytes mean
// the end of the file.
int64_t ReadPiece(platform::File& file, uint8_t* buffer, size_t want) {
  size_t got = 0;
  while (got < want) {
    int64_t n = platform::ReadSome(file, buffer + got, want - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(got);
}

}  // namespace

bool EncodeFileStream(std::u16string_view path, const Base64Options& options, PieceSink sink,
                      void* context, text::ErrBuf err) {
  err.Clear();
  platform::File file;
  uint64_t size = 0;
  if (!OpenInput(path, file, size, err)) return false;
  LargeBlock in, out;
  size_t piece = static_cast<size_t>(std::min<uint64_t>(size, kEncodePiece));
  if (!in.Allocate(piece) || !out.Allocate(piece / 3 * 4 + 4)) {
    err.Set(u"内存不足");
    return false;
  }
  // Like the engine reader: at most the size queried, ending early at the end of the file.
  uint64_t total = 0;
  for (;;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - total, piece));
    int64_t got = ReadPiece(file, in.Data(), want);
    if (got < 0) {
      err.Set(u"读取输入文件失败");
      return false;
    }
    total += static_cast<uint64_t>(got);
    bool last = static_cast<size_t>(got) < piece || total == size;
    size_t chars = static_cast<size_t>(EncodedLength(got, options.noPad));
    EncodeInto(in.Data(), static_cast<size_t>(got), options, out.Data());
    sink(context, out.Data(), chars);
    if (last) return true;
  }
}

bool DecodeFileToFile(std::u16string_view inPath, std::u16string_view outPath, text::ErrBuf err) {
  err.Clear();
  LargeBlock out;
  Decoder decoder;
  {
    platform::File file;
    uint64_t size = 0;
    if (!OpenInput(inPath, file, size, err)) return false;
    LargeBlock in;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(size, kDecodePiece));
    if (!out.Allocate(static_cast<size_t>(size) / 4 * 3 + 4) || !in.Allocate(piece)) {
      err.Set(u"内存不足");
      return false;
    }
    // The whole file is read even after a fault, so that a failing read is still reported as
    // such, as when the file is read before it is decoded.
    uint64_t total = 0;
    while (total < size) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(size - total, piece));
      int64_t got = ReadPiece(file, in.Data(), want);
      if (got < 0) {
        err.Set(u"读取输入文件失败");
        return false;
      }
      Feed(decoder, in.Data(), static_cast<size_t>(got), out.Data());
      total += static_cast<uint64_t>(got);
      if (static_cast<size_t>(got) < want) break;
    }
  }
  if (!End(decoder, out.Data())) {
    ReportFault(decoder, err);
    return false;
  }
  return WriteWholeFile(outPath, out.Data(), decoder.outLength, err);
}

}  // namespace tools::base64_core
