#pragma once
// Inner pieces of the Base64 tool shared by the engine, the command, the tests and the fuzzers: the
// codec kernels over raw memory and the large-file plumbing of the command line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/memory.h"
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

using platform::LargeBlock;

// Creates or replaces the file (all at once) with every byte: "无法创建输出文件", "写入输出文件失败".
bool WriteWholeFile(std::u16string_view path, const uint8_t* bytes, size_t count, text::ErrBuf err);

// Resumable form of the decoder for input that arrives in pieces.
enum class Fault { None, Illegal, PadPlace, AfterPad, RemainderOne, NotCanonical, PadCount };
struct Decoder {
  uint8_t group[4] = {0, 0, 0, 0};
  int filled = 0;        // characters in the current group
  int pads = 0;          // "=" seen; padding has started when not 0
  size_t seen = 0;       // input bytes fed so far (positions are counted from the first)
  size_t outLength = 0;  // bytes decoded so far, written from the start of out
  bool fast = true;
  Fault fault = Fault::None;
  size_t position = 0;   // 1-based position of the fault, where it has one
};
// Feeds the next piece; out is the start of the whole output. False once a fault is found.
bool Feed(Decoder& decoder, const uint8_t* in, size_t count, uint8_t* out);
// Judges the end of the input and writes the last bytes.
bool End(Decoder& decoder, uint8_t* out);
// The message of the decoder's fault.
void ReportFault(const Decoder& decoder, text::ErrBuf err);

// Receives the pieces of a streamed result, in order.
using PieceSink = void (*)(void* context, const uint8_t* bytes, size_t count);

// The command line's file encoder: reads the file in pieces and hands the Base64 text of each
// to sink (at least once, even for an empty file). Failures to open or size the file (messages
// of the engine reader, limit 512 MiB inclusive) come before any piece.
bool EncodeFileStream(std::u16string_view path, const Base64Options& options, PieceSink sink,
                      void* context, text::ErrBuf err);
// Base64DecodeToFile: the input is read and decoded in pieces, and the output written as it
// comes into a temporary file that replaces the target only once everything succeeded. Pipes,
// FIFOs and /proc files are read whole first, within the same limit.
bool DecodeFileToFile(std::u16string_view inPath, std::u16string_view outPath, text::ErrBuf err);

}  // namespace tools::base64_core
