#include "tools/url.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "text/ascii.h"
#include "text/convert.h"
#include "text/grow_buf.h"
#include "text/utf8.h"

namespace tools {

namespace {

// What the encoder does with each byte.
enum Action : uint8_t { kCopy, kEscape, kPlus };

constexpr bool IsUnreserved(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

constexpr bool IsKeptReserved(int c) {
  return c == ':' || c == '/' || c == '?' || c == '&' || c == '=' || c == '#';
}

struct ActionTable {
  uint8_t a[256];
  constexpr ActionTable(bool keepReserved, bool form) : a() {
    for (int c = 0; c < 256; ++c) {
      if (c >= 0x80) a[c] = kEscape;
      else if (IsUnreserved(c)) a[c] = kCopy;
      else if (keepReserved && IsKeptReserved(c)) a[c] = kCopy;
      else if (form && c == ' ') a[c] = kPlus;
      else a[c] = kEscape;
    }
  }
};

constexpr ActionTable kActions[4] = {ActionTable(false, false), ActionTable(false, true),
                                     ActionTable(true, false), ActionTable(true, true)};


struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int c = 0; c < 256; ++c) v[c] = -1;
    for (int c = 0; c < 10; ++c) v['0' + c] = static_cast<int8_t>(c);
    for (int c = 0; c < 6; ++c) {
      v['a' + c] = static_cast<int8_t>(10 + c);
      v['A' + c] = static_cast<int8_t>(10 + c);
    }
  }
};
constexpr HexTable kHex;


// The encoder's output for one byte: up to three bytes and their count in the fourth, written
// with one 4-byte store (the spare byte is overwritten by what follows).
struct PieceTable {
  uint8_t p[256][4];
  constexpr PieceTable(const ActionTable& actions) : p() {
    for (int c = 0; c < 256; ++c) {
      switch (actions.a[c]) {
        case kCopy: p[c][0] = static_cast<uint8_t>(c), p[c][3] = 1; break;
        case kPlus: p[c][0] = '+', p[c][3] = 1; break;
        default:
          p[c][0] = '%';
          p[c][1] = static_cast<uint8_t>(text::kHexUpper[c >> 4]);
          p[c][2] = static_cast<uint8_t>(text::kHexUpper[c & 15]);
          p[c][3] = 3;
      }
    }
  }
};

constexpr PieceTable kPieces[4] = {PieceTable(kActions[0]), PieceTable(kActions[1]),
                                   PieceTable(kActions[2]), PieceTable(kActions[3])};

inline uint8_t* Put(uint8_t* o, const uint8_t (&piece)[4]) {
  std::memcpy(o, piece, 4);
  return o + piece[3];
}

// Encodes count bytes at o, which has room for three output bytes per input byte and one more.
uint8_t* EncodeRun(const uint8_t* in, size_t count, const PieceTable& pieces, uint8_t* o) {
  for (size_t i = 0; i < count; ++i) o = Put(o, pieces.p[in[i]]);
  return o;
}

// UTF-16 straight to escaped UTF-8, with the conversion's rules (an unpaired surrogate is
// U+FFFD). o has room for three output bytes per UTF-8 byte and one more.
uint8_t* EncodeUtf16(std::u16string_view units, const PieceTable& pieces, uint8_t* o) {
  const size_t n = units.size();
  for (size_t i = 0; i < n;) {
    if (units[i] < 0x80) {
      o = Put(o, pieces.p[units[i++]]);
      continue;
    }
    uint8_t b[4];
    const size_t length = text::EncodeCodePoint(text::NextCodePoint(units, i), b);
    if (length == 3) {
      // The common case of Chinese text: three escapes, nine bytes, one store.
      uint8_t nine[12];
      for (int k = 0; k < 3; ++k) std::memcpy(nine + 3 * k, pieces.p[b[k]], 4);
      std::memcpy(o, nine, 9);
      o += 9;
      continue;
    }
    for (size_t k = 0; k < length; ++k) o = Put(o, pieces.p[b[k]]);
  }
  return o;
}

void ComposePosition(text::ErrBuf err, std::u16string_view head, size_t position) {
  char16_t number[32];
  text::FormatInt64(static_cast<int64_t>(position), number, 32);
  err.Compose({head, number, u"）"});
}

}  // namespace

bool UrlEncode(const char16_t* units, int32_t length, int encoding, bool keepReserved, bool form,
               text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  const int flags = (keepReserved ? 2 : 0) + (form ? 1 : 0);
  const PieceTable& pieces = kPieces[flags];
  const uint32_t codePage = text::CodePageOf(encoding);
  std::u16string_view view;
  if (units) view = length >= 0 ? std::u16string_view(units, static_cast<size_t>(length))
                                : std::u16string_view(units);
  // UTF-8 is produced on the fly when the worst case fits the first block; the text's byte count
  // is all the allocation needs.
  if (codePage == text::kCodePageUtf8) {
    const int64_t count = static_cast<int64_t>(text::Utf8LengthOf(view));
    if (count <= INT32_MAX && 3 * count < 0x7FFFFFF8) {
      text::GrowBlock output;  // sized for the worst case up front, doubled if a text outgrows it
      if (!output.Start(3 * count + 8)) {
        err.Set(u"URL 编码失败（内存不足或输出过大）");
        return false;
      }
      uint8_t* end = EncodeUtf16(view, pieces, output.End());
      output.Advance(end - output.End());
      out = output.Finish();
      return true;
    }
  }
  text::HeapBuf bytes;
  if (!text::WideToCodePage(codePage, units, length, bytes, err)) return false;
  const int64_t count = bytes.Length();
  const int64_t worst = 3 * count;
  text::GrowBlock output;  // sized for the worst case up front, doubled if a text outgrows it
  if (!output.Start(worst >= 0x7FFFFFF8 ? 8 : worst + 8)) {
    err.Set(u"URL 编码失败（内存不足或输出过大）");
    return false;
  }
  const uint8_t* in = bytes.Bytes();
  // Pieces of the input whose worst case fits the block are encoded without further checks.
  constexpr int64_t kPiece = 1 << 16;
  for (int64_t done = 0; done < count;) {
    int64_t piece = count - done < kPiece ? count - done : kPiece;
    if (output.Reserve(3 * piece + 2)) {  // and the terminator
      uint8_t* end = EncodeRun(in + done, static_cast<size_t>(piece), pieces, output.End());
      output.Advance(end - output.End());
      done += piece;
      continue;
    }
    // Near the ceiling only the next byte's own piece has to fit.
    for (int64_t stop = done + piece; done < stop; ++done) {
      const uint8_t(&one)[4] = pieces.p[in[done]];
      if (!output.Reserve(one[3] + 1)) {
        err.Set(u"URL 编码失败（内存不足或输出过大）");
        return false;
      }
      std::memcpy(output.End(), one, one[3]);
      output.Advance(one[3]);
    }
  }
  if (!output.Reserve(1)) {
    err.Set(u"URL 编码失败（内存不足或输出过大）");
    return false;
  }
  out = output.Finish();
  return true;
}

bool UrlDecode(const uint8_t* bytes, int32_t count, bool form, text::HeapBuf& out,
               text::ErrBuf err) {
  out.Reset();
  err.Clear();
  if (!bytes) {
    err.Set(u"URL 编码输入为空");
    return false;
  }
  size_t n = count >= 0 ? static_cast<size_t>(count)
                        : std::strlen(reinterpret_cast<const char*>(bytes));
  text::HeapBuf buf = text::HeapBuf::NewBytes(static_cast<int64_t>(n));
  if (buf.IsNull()) {
    err.Set(text::kOutOfMemory);
    return false;
  }
  uint8_t* o = buf.Bytes();
  const uint8_t plus = form ? ' ' : '+';
  for (size_t k = 0; k < n; ++k) {
    uint8_t c = bytes[k];
    if (c == '%') {
      if (k + 2 >= n) {
        ComposePosition(err, u"URL 解码失败：百分号转义不完整（位置 ", k + 1);
        return false;
      }
      int hi = kHex.v[bytes[k + 1]], lo = kHex.v[bytes[k + 2]];
      if ((hi | lo) < 0) {
        ComposePosition(err, u"URL 解码失败：百分号后不是合法的两位十六进制（位置 ", k + 1);
        return false;
      }
      *o++ = static_cast<uint8_t>(hi << 4 | lo);
      k += 2;
    } else {
      *o++ = c == '+' ? plus : c;
    }
  }
  buf.SetByteLength(static_cast<int32_t>(o - buf.Bytes()));
  out = std::move(buf);
  return true;
}

bool UrlDecodeText(const uint8_t* bytes, int32_t count, int encoding, bool form,
                   text::HeapBuf& out, text::ErrBuf err) {
  out.Reset();
  err.Clear();
  text::HeapBuf decoded;
  if (!UrlDecode(bytes, count, form, decoded, err)) return false;
  return text::CodePageToWide(text::CodePageOf(encoding), decoded.Bytes(), decoded.Length(), out,
                              err);
}

}  // namespace tools
