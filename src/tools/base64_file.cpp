// File input and output of the Base64 tool. Large files go through reused piece buffers: on this
// class of machine the first touch of fresh memory costs more than the codec itself.
#include <algorithm>

#include "platform/files.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "text/heap_buf.h"
#include "tools/base64_core.h"

namespace tools::base64_core {

bool WriteWholeFile(std::u16string_view path, const uint8_t* bytes, size_t count,
                    text::ErrBuf err) {
  platform::ReplacementFile file;
  if (!file.Open(text::NativePath(path), platform::FileKinds::AlsoStreams) || !file.Start(count)) {
    err.Set(u"无法创建输出文件");
    return false;
  }
  if ((count > 0 && !platform::WriteAll(file.Output(), bytes, count)) || !file.Commit()) {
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

// The input of the file commands. A regular file is read piece by piece into the caller's
// buffer; a stream (pipe, FIFO, a /proc file that reports size 0) is read whole first, so that
// its size is known, and judged against the limit, before anything is written.
struct Input {
  platform::File file;
  text::HeapBuf whole;
  bool inMemory = false;
  uint64_t size = 0;
  uint64_t taken = 0;

  // Back to the first byte, for a second pass.
  bool Rewind() {
    taken = 0;
    return inMemory || platform::Rewind(file);
  }

  // Up to want bytes, fewer only at the end; -1 when a read fails. data points at them.
  int64_t Next(size_t want, uint8_t* buffer, const uint8_t*& data) {
    if (inMemory) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(want, size - taken));
      data = whole.Bytes() + taken;
      taken += n;
      return static_cast<int64_t>(n);
    }
    data = buffer;
    bool failed = false;
    const size_t got = platform::ReadFull(file, buffer, want, failed);
    if (failed) return -1;
    taken += got;
    return static_cast<int64_t>(got);
  }
};

bool OpenInput(std::u16string_view path, Input& input, text::ErrBuf err) {
  input.file = platform::OpenForRead(text::NativePath(path), false, platform::FileKinds::AlsoStreams);
  if (!input.file.IsOpen()) {
    err.Set(u"无法打开输入文件");
    return false;
  }
  const bool regular = platform::IsRegularFile(input.file);
  if (regular && (!platform::FileSize(input.file, input.size) || input.size > text::kMaxInputFile)) {
    err.Set(u"文件过大或无法读取大小（上限 512MB）");
    return false;
  }
  if (regular && input.size > 0) return true;
  switch (text::ReadOpenFile(input.file, text::kMaxInputFile, false, input.whole)) {
    case text::ReadOutcome::Ok:
      input.inMemory = true;
      input.size = static_cast<uint64_t>(input.whole.Length());
      return true;
    case text::ReadOutcome::TooLarge: err.Set(u"文件过大或无法读取大小（上限 512MB）"); break;
    case text::ReadOutcome::NoMemory: err.Set(text::kOutOfMemory); break;
    case text::ReadOutcome::ReadFailed: err.Set(u"读取输入文件失败"); break;
  }
  return false;
}

// Opens the input and takes the piece buffers: pieces of at most pieceMost input bytes, whose
// output takes outPer bytes for every inPer of input (and 4 more).
bool StartPieces(std::u16string_view path, size_t pieceMost, size_t outPer, size_t inPer, Input& input,
                 LargeBlock& in, LargeBlock& out, size_t& piece, text::ErrBuf err) {
  err.Clear();
  if (!OpenInput(path, input, err)) return false;
  piece = static_cast<size_t>(std::min<uint64_t>(input.size, pieceMost));
  if ((!input.inMemory && !in.Allocate(piece)) || !out.Allocate(piece / inPer * outPer + 4)) {
    err.Set(text::kOutOfMemory);
    return false;
  }
  return true;
}

}  // namespace

bool EncodeFileStream(std::u16string_view path, const Base64Options& options, PieceSink sink,
                      void* context, text::ErrBuf err) {
  Input input;
  LargeBlock in, out;
  size_t piece = 0;
  if (!StartPieces(path, kEncodePiece, 4, 3, input, in, out, piece, err)) return false;
  const uint64_t size = input.size;
  // Like the engine reader: at most the size queried, ending early at the end of the file.
  uint64_t total = 0;
  for (;;) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(size - total, piece));
    const uint8_t* data = nullptr;
    int64_t got = input.Next(want, in.Data(), data);
    if (got < 0) {
      err.Set(u"读取输入文件失败");
      return false;
    }
    total += static_cast<uint64_t>(got);
    bool last = static_cast<size_t>(got) < piece || total == size;
    size_t chars = static_cast<size_t>(EncodedLength(got, options.noPad));
    EncodeInto(data, static_cast<size_t>(got), options, out.Data());
    sink(context, out.Data(), chars);
    if (last) return true;
  }
}

bool DecodeFileToFile(std::u16string_view inPath, std::u16string_view outPath, text::ErrBuf err) {
  Input input;
  LargeBlock in, out;
  size_t piece = 0;
  if (!StartPieces(inPath, kDecodePiece, 3, 4, input, in, out, piece, err)) return false;
  // The decoded bytes go out piece by piece through one small buffer. Into a private temporary
  // file they go as they come, since it takes the target's place only once everything has been
  // read, decoded and written; a target written where it is (a FIFO, a device, a file rewritten
  // in place) is opened only after a first pass has found the whole input good, and a second
  // pass writes it. The messages keep their order: reading, then the Base64 itself, then
  // creating, then writing the output.
  platform::ReplacementFile target;
  const bool created = target.Open(text::NativePath(outPath), platform::FileKinds::AlsoStreams);
  const bool ahead = created && target.WritesAhead();
  if (ahead) target.Reserve(input.size / 4 * 3);
  bool written = true;
  uint64_t decodedTotal = 0;
  // One pass over the input; writes the bytes when write is set. The whole file is read even
  // after a fault, so that a failing read is still reported as such, as when the file is read
  // before it is decoded.
  auto pass = [&](bool write) {
    Decoder decoder;
    decodedTotal = 0;
    auto emit = [&] {
      if (write && written && decoder.outLength > 0) {
        written = platform::WriteAll(target.Output(), out.Data(), decoder.outLength);
      }
      decodedTotal += decoder.outLength;
      decoder.outLength = 0;
    };
    const uint64_t size = input.size;
    uint64_t total = 0;
    while (total < size) {
      size_t want = static_cast<size_t>(std::min<uint64_t>(size - total, piece));
      const uint8_t* data = nullptr;
      int64_t got = input.Next(want, in.Data(), data);
      if (got < 0) {
        err.Set(u"读取输入文件失败");
        return false;
      }
      if (Feed(decoder, data, static_cast<size_t>(got), out.Data())) emit();
      total += static_cast<uint64_t>(got);
      if (static_cast<size_t>(got) < want) break;
    }
    if (!End(decoder, out.Data())) {
      ReportFault(decoder, err);
      return false;
    }
    emit();
    return true;
  };
  if (!pass(ahead)) return false;
  if (!created) {
    err.Set(u"无法创建输出文件");
    return false;
  }
  if (!ahead) {
    if (!target.Start(decodedTotal)) {
      err.Set(u"无法创建输出文件");
      return false;
    }
    if (!input.Rewind()) {
      err.Set(u"读取输入文件失败");
      return false;
    }
    if (!pass(true)) return false;
  }
  if (!written || !target.Commit()) {
    err.Set(u"写入输出文件失败");
    return false;
  }
  return true;
}

}  // namespace tools::base64_core
