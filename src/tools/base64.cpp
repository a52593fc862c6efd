/*
 * Turns bytes into Base64 and back, with text and file forms built on the two in-memory routines.
 * Base64Encode and Base64Decode clear the result and the message, fill a local buffer and move it
 * out only on success, so a failed call leaves out null. Text passes through code page bytes in
 * both directions. Detection trims the input, runs the same decoder as its test and then checks
 * that the decoded bytes read as text.
 */
#include "tools/base64.h"

#include <cstring>

#include "text/ascii.h"
#include "text/convert.h"
#include "text/file_read.h"
#include "tools/base64_core.h"

namespace tools {

namespace {

constexpr Base64Options kDefaultOptions{};

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool Base64Encode(const uint8_t* bytes, int32_t count, const Base64Options* options,
                  text::HeapBuf& out, text::ErrBuf err) {
  // The old result is released before bytes is read, so bytes must not point into out.
  out.Reset();
  err.Clear();
  if (count < 0 || (!bytes && count > 0)) {
    err.Set(u"Base64 编码参数非法");
    return false;
  }
  const Base64Options& o = options ? *options : kDefaultOptions;
  int64_t length = base64_core::EncodedLength(count, o.noPad);
  // Also null for a length above INT32_MAX: 1,610,612,736 bytes need 2,147,483,648 padded
  // characters, one too many, and end in the out-of-memory message.
  text::HeapBuf buf = text::HeapBuf::NewBytes(length);
  if (buf.IsNull()) {
    err.Set(text::kOutOfMemory);
    return false;
  }
  // A count of 0 gives a terminated block of length 0, not a null handle.
  if (count > 0) base64_core::EncodeInto(bytes, static_cast<size_t>(count), o, buf.Bytes());
  out = std::move(buf);
  return true;
}

bool Base64Decode(const uint8_t* input, int32_t count, text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  if (!input) {
    err.Set(u"Base64 输入为空");
    return false;
  }
  size_t n = count >= 0 ? static_cast<size_t>(count)
                        : std::strlen(reinterpret_cast<const char*>(input));
  // count + 4 bytes: one terminated block that any decoded length fits.
  text::HeapBuf buf = text::HeapBuf::NewBytes(static_cast<int64_t>(n) + 3);
  if (buf.IsNull()) {
    err.Set(text::kOutOfMemory);
    return false;
  }
  size_t decoded = 0;
  if (!base64_core::DecodeInto(input, n, buf.Bytes(), decoded, err)) return false;
  // The length is known only after decoding: "TWE=" gets room for 7 bytes, yields 2, and the
  // terminator goes to index 2.
  buf.SetByteLength(static_cast<int32_t>(decoded));
  out = std::move(buf);
  return true;
}

bool Base64EncodeText(const char16_t* units, int32_t length, int encoding,
                      const Base64Options* options, text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  text::HeapBuf bytes;
  if (!text::WideToCodePage(text::CodePageOf(encoding), units, length, bytes, err)) return false;
  return Base64Encode(bytes.Bytes(), bytes.Length(), options, out, err);
}

bool Base64DecodeText(const uint8_t* input, int32_t count, int encoding, text::HeapBuf& out,
                      text::ErrBuf err) {
  out.Reset();
  err.Clear();
  text::HeapBuf bytes;
  if (!Base64Decode(input, count, bytes, err)) return false;
  return text::CodePageToWide(text::CodePageOf(encoding), bytes.Bytes(), bytes.Length(), out, err);
}

bool Base64EncodeFile(std::u16string_view path, const Base64Options* options, text::HeapBuf& out,
                      text::ErrBuf err) {
  out.Reset();
  err.Clear();
  text::HeapBuf input;
  if (!text::ReadInputFile(path, input, err)) return false;
  // input must live until the encoding ends, so a 3 MiB file and its 4 MiB of Base64 are in memory
  // together.
  return Base64Encode(input.Bytes(), input.Length(), options, out, err);
}

bool Base64DecodeToFile(std::u16string_view inPath, std::u16string_view outPath, text::ErrBuf err) {
  return base64_core::DecodeFileToFile(inPath, outPath, err);
}

int Base64Detect(const uint8_t* input, int32_t count) {
  if (!input) return kBase64Plain;
  size_t n = count >= 0 ? static_cast<size_t>(count)
                        : std::strlen(reinterpret_cast<const char*>(input));
  size_t begin = 0, end = n;
  while (begin < end && IsBlank(input[begin])) ++begin;
  while (end > begin && IsBlank(input[end - 1])) --end;
  size_t length = end - begin;
  // In an unbroken run, one character beyond a multiple of four holds 6 bits, less than a byte.
  // Three or fewer are too little to judge by.
  if (length <= 3 || length % 4 == 1) return kBase64Plain;
  bool urlChars = false, standardChars = false;
  for (size_t i = begin; i < end; ++i) {
    uint8_t c = input[i];
    if (c == '-' || c == '_') urlChars = true;
    if (c == '+' || c == '/') standardChars = true;
  }
  text::HeapBuf bytes;
  text::ErrMessage message;
  if (!Base64Decode(input + begin, static_cast<int32_t>(length), bytes, message.Buf())) {
    return kBase64Plain;
  }
  for (int32_t i = 0; i < bytes.Length(); ++i) {
    uint8_t b = bytes.Bytes()[i];
    // Control bytes mark binary data: "abcd" decodes to 69 B7 1D and is plain because of the 1D.
    // Bytes from 0x80 up are left to the UTF-8 check.
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) return kBase64Plain;
  }
  text::HeapBuf wide;
  if (!text::CodePageToWide(text::kCodePageUtf8, bytes.Bytes(), bytes.Length(), wide,
                            message.Buf())) {
    return kBase64Plain;
  }
  // Input with neither kind of special character, such as "TWFu", or with both kinds counts as
  // standard.
  return urlChars && !standardChars ? kBase64UrlSafe : kBase64Standard;
}

}  // namespace tools
