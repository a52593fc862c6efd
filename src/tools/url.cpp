#include "tools/url.h"

#include "tools/url_kernels.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "text/ascii.h"
#include "text/convert.h"
#include "text/gbk.h"
#include "text/grow_buf.h"
#include "text/utf8.h"

namespace tools {

bool UrlEncode(const char16_t* units, int32_t length, int encoding, bool keepReserved, bool form,
               text::HeapBuf& out, text::ErrBuf err) {
  return url::Encode(units, length, encoding, keepReserved, form, out, err, url::Best());
}

bool UrlDecode(const uint8_t* bytes, int32_t count, bool form, text::HeapBuf& out,
               text::ErrBuf err) {
  return url::Decode(bytes, count, form, out, err, url::Best());
}

bool UrlDecodeText(const uint8_t* bytes, int32_t count, int encoding, bool form,
                   text::HeapBuf& out, text::ErrBuf err) {
  return url::DecodeText(bytes, count, encoding, form, out, err, url::Best());
}

namespace url {

bool Encode(const char16_t* units, int32_t length, int encoding, bool keepReserved, bool form,
            text::HeapBuf& out, text::ErrBuf err, Kernel kernel) {
  out.Reset();
  err.Clear();
  const int flags = Flags(keepReserved, form);
  const uint32_t codePage = text::CodePageOf(encoding);
  std::u16string_view view;
  if (units) view = length >= 0 ? std::u16string_view(units, static_cast<size_t>(length))
                                : std::u16string_view(units);
  // UTF-8 is produced on the fly when the worst case fits one block. The block is sized from
  // the unit count alone: pages past the end of the output are never touched, so they cost
  // nothing, and a long text is not read a second time to count its bytes.
  if (codePage == text::kCodePageUtf8) {
    int64_t room = kEscapedPerUnit * static_cast<int64_t>(view.size()) + kEscapeSlack;
    if (room >= 0x7FFFFFF8) {
      const int64_t count = static_cast<int64_t>(text::Utf8LengthOf(view));
      room = count <= INT32_MAX ? 3 * count + kEscapeSlack : INT64_MAX;
    }
    if (room < 0x7FFFFFF8) {
      auto* block = static_cast<uint8_t*>(text::AllocateReused(static_cast<uint64_t>(room)));
      if (!block) {
        err.Set(u"URL 编码失败（内存不足或输出过大）");
        return false;
      }
      text::HeapBuf result(block, 0);
      uint8_t* end = EscapeUtf16(view.data(), view.size(), flags, block, kernel);
      result.SetByteLength(static_cast<int32_t>(end - block));
      out = std::move(result);
      return true;
    }
  }
  // GBK escaped straight into the result, each character's code read from a table. From a piece
  // with a character the table lacks on, the bytes come piece by piece from the conversion, which
  // also places the user-defined areas, through a buffer that stays in the cache; a character GBK
  // cannot hold sends the text down the whole conversion, which names it.
  if (codePage == text::kCodePageGbk && view.size() <= (0x7FFFFFF8 - kEscapeSlack) / 6) {
    auto* block = static_cast<uint8_t*>(text::AllocateReused(6 * static_cast<uint64_t>(view.size()) + kEscapeSlack));
    if (!block) {
      err.Set(u"URL 编码失败（内存不足或输出过大）");
      return false;
    }
    text::HeapBuf result(block, 0);
    uint8_t* end = block;
    size_t done = 0;
    const uint16_t* codes = text::GbkCodeTable();
    constexpr size_t kPiece = 8 << 10;
    for (; done < view.size(); done += kPiece) {
      const size_t count = view.size() - done < kPiece ? view.size() - done : kPiece;
      uint8_t* next = EscapeGbk(view.data() + done, count, codes, flags, end, kernel);
      if (!next) break;
      end = next;
    }
    bool held = true;
    std::string bytes;
    for (; done < view.size() && held; done += kPiece) {
      size_t unmappable;
      bytes = text::Utf16ToGbk(view.substr(done, kPiece), &unmappable);
      held = unmappable == std::u16string_view::npos;
      end = EscapeBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), flags, end, kernel);
    }
    if (held) {
      result.SetByteLength(static_cast<int32_t>(end - block));
      out = std::move(result);
      return true;
    }
  }
  text::HeapBuf bytes;
  if (!text::WideToCodePage(codePage, units, length, bytes, err)) return false;
  const int64_t count = bytes.Length();
  const int64_t worst = 3 * count;
  const uint8_t* in = bytes.Bytes();
  if (worst < 0x7FFFFFF8 - kEscapeSlack) {
    auto* block = static_cast<uint8_t*>(text::AllocateReused(static_cast<uint64_t>(worst + kEscapeSlack)));
    if (!block) {
      err.Set(u"URL 编码失败（内存不足或输出过大）");
      return false;
    }
    text::HeapBuf result(block, 0);
    uint8_t* end = EscapeBytes(in, static_cast<size_t>(count), flags, block, kernel);
    result.SetByteLength(static_cast<int32_t>(end - block));
    out = std::move(result);
    return true;
  }
  text::GrowBlock output;  // a long text near the ceiling: grown as it goes
  if (!output.Start(8)) {
    err.Set(u"URL 编码失败（内存不足或输出过大）");
    return false;
  }
  // Pieces of the input whose worst case fits the block are encoded without further checks.
  constexpr int64_t kPiece = 1 << 16;
  for (int64_t done = 0; done < count;) {
    int64_t piece = count - done < kPiece ? count - done : kPiece;
    if (output.Reserve(3 * piece + kEscapeSlack + 1)) {  // and the terminator
      uint8_t* end = EscapeBytes(in + done, static_cast<size_t>(piece), flags, output.End(), kernel);
      output.Advance(end - output.End());
      done += piece;
      continue;
    }
    // Near the ceiling only the next byte's own piece has to fit.
    for (int64_t stop = done + piece; done < stop; ++done) {
      const uint8_t* one = EscapeOf(in[done], flags);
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

namespace {

// Bytes at the end of [bytes, bytes + length) that begin a UTF-8 sequence the rest of the input
// may complete; they are decoded with the next piece.
size_t OpenTail(const uint8_t* bytes, size_t length) {
  for (size_t back = 1; back <= 3 && back <= length; ++back) {
    const uint8_t b = bytes[length - back];
    if ((b & 0xC0) == 0x80) continue;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool Decode(const uint8_t* bytes, int32_t count, bool form, text::HeapBuf& out, text::ErrBuf err,
            Kernel kernel) {
  out.Reset();
  err.Clear();
  if (!bytes) {
    err.Set(u"URL 编码输入为空");
    return false;
  }
  size_t n = count >= 0 ? static_cast<size_t>(count)
                        : std::strlen(reinterpret_cast<const char*>(bytes));
  // The vector kernel stores sixteen bytes at a time: room for them past the longest result.
  void* block = n <= INT32_MAX ? text::AllocateReused(static_cast<uint64_t>(n) + 17) : nullptr;
  if (!block) {
    err.Set(text::kOutOfMemory);
    return false;
  }
  text::HeapBuf buf(block, 0);
  uint8_t* o = buf.Bytes();
  size_t k = 0;
  if (!DecodePiece(bytes, n, k, form, o, buf.Bytes() + n + 16, err, kernel)) return false;
  buf.SetByteLength(static_cast<int32_t>(o - buf.Bytes()));
  out = std::move(buf);
  return true;
}

bool DecodeText(const uint8_t* bytes, int32_t count, int encoding, bool form, text::HeapBuf& out,
                text::ErrBuf err, Kernel kernel) {
  out.Reset();
  err.Clear();
  // UTF-8 is decoded piece by piece through a small buffer that stays in the cache, straight
  // into the result: each input byte yields at most one unit. The first bad escape is reported
  // before malformed UTF-8, wherever each is, as when the bytes were decoded whole first.
  if (bytes && text::CodePageOf(encoding) == text::kCodePageUtf8) {
    const size_t n = count >= 0 ? static_cast<size_t>(count)
                                : std::strlen(reinterpret_cast<const char*>(bytes));
    void* block = n <= INT32_MAX ? text::AllocateReused((static_cast<uint64_t>(n) + 1) * 2) : nullptr;
    if (block) {
      text::HeapBuf wide(block, 0);
      constexpr size_t kPiece = 16 << 10;
      uint8_t piece[kPiece + 16];
      char16_t* d = wide.Wide();
      size_t k = 0, carried = 0;
      bool malformed = false;
      while (k < n || carried > 0) {
        uint8_t* o = piece + carried;
        if (!DecodePiece(bytes, n, k, form, o, piece + kPiece + 16, err, kernel)) return false;
        const size_t length = static_cast<size_t>(o - piece);
        if (malformed) {
          carried = 0;
          continue;
        }
        const size_t keep = k < n ? OpenTail(piece, length) : 0;
        const int64_t written = Utf8ToUtf16(piece, length - keep, d, kernel);
        if (written < 0) {
          malformed = true;
          carried = 0;
          continue;
        }
        d += written;
        std::memmove(piece, piece + length - keep, keep);
        carried = keep;
      }
      if (malformed) {
        err.Set(u"输入不是合法的 UTF-8 文本");
        return false;
      }
      wide.SetWideLength(static_cast<int32_t>(d - wide.Wide()));
      out = std::move(wide);
      return true;
    }
  }
  text::HeapBuf decoded;
  if (!Decode(bytes, count, form, decoded, err, kernel)) return false;
  return text::CodePageToWide(text::CodePageOf(encoding), decoded.Bytes(), decoded.Length(), out,
                              err);
}

}  // namespace url

}  // namespace tools
