/*
 * Converts between UTF-16 and two byte encodings and hands the result over in an owned block. Each
 * conversion first clears the output and the message, then settles the length, and only after that
 * looks at the code page. A result is built apart and moved to out as the last step, so a failed
 * call leaves out reset and a message in err. UTF-8 text is written straight into its block, while
 * GBK passes through a string that is then copied.
 */
#include "text/convert.h"

#include <cstring>
#include <string>

#include "text/ascii.h"
#include "text/gbk.h"
#include "text/utf8.h"

namespace text {

namespace {

// A null pointer counts as empty text whatever length comes with it; a negative length is settled
// by scanning to the first zero unit.
int64_t ResolveLength(const char16_t* units, int64_t length) {
  if (length >= 0) return units ? length : 0;
  if (!units) return 0;
  int64_t n = 0;
  while (units[n]) ++n;
  return n;
}

int64_t ResolveLength(const void* bytes, int64_t length) {
  if (length >= 0) return bytes ? length : 0;
  return bytes ? static_cast<int64_t>(std::strlen(static_cast<const char*>(bytes))) : 0;
}

bool KnownCodePage(uint32_t codePage) { return codePage == kCodePageUtf8 || codePage == kCodePageGbk; }

// "GBK 无法表示的字符：“😀”（U+1F600，位置 3）": the character, its code point and its 1-based
// position counted in characters. An unpaired surrogate is shown by its code point only.
void ReportUnmappable(std::u16string_view text, size_t at, ErrBuf err) {
  int64_t position = 1;
  // The low half of a pair adds nothing. For "a😀b" with at = 3 the count goes 2, 3, 3, so "b" is
  // character 3 although it is the fourth unit.
  for (size_t i = 0; i < at; ++i) {
    const bool pairEnd = i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    if (!pairEnd) ++position;
  }
  const char16_t unit = text[at];
  const bool pair = unit >= 0xD800 && unit <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                    text[at + 1] <= 0xDFFF;
  const bool lone = !pair && unit >= 0xD800 && unit <= 0xDFFF;
  // For D83D DE00, 0x3D << 10 is 0xF400; adding 0x200 and 0x10000 gives 0x1F600.
  const uint32_t cp = pair ? 0x10000 + ((unit - 0xD800u) << 10) + (text[at + 1] - 0xDC00u) : unit;
  char16_t hex[12];
  int n = 0;
  for (int shift = cp > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4) hex[n++] = u"0123456789ABCDEF"[(cp >> shift) & 0xF];
  hex[n] = 0;
  char16_t number[32];
  FormatInt64(position, number, 32);
  const std::u16string_view shown = text.substr(at, pair ? 2 : 1);
  if (lone) {
    err.Compose({u"GBK 无法表示的字符：U+", hex, u"（位置 ", number, u"）"});
  } else {
    err.Compose({u"GBK 无法表示的字符：“", shown, u"”（U+", hex, u"，位置 ", number, u"）"});
  }
}

}  // namespace

bool WideToCodePage(uint32_t codePage, const char16_t* units, int64_t length, HeapBuf& out,
                    ErrBuf err) {
  out.Reset();
  err.Clear();
  length = ResolveLength(units, length);
  // Empty input succeeds with an empty block, even for a code page that would be refused below.
  if (length == 0) {
    out = HeapBuf::NewBytes(0);
    if (out.IsNull()) {
      err.Set(kOutOfMemory);
      return false;
    }
    return true;
  }
  if (!KnownCodePage(codePage)) {
    err.Set(u"文本编码转换失败");
    return false;
  }
  std::u16string_view view(units, static_cast<size_t>(length));
  if (codePage == kCodePageUtf8) {
    // Measured first because the writer below gets no size: the block must hold exactly what it
    // will write.
    size_t size = Utf8LengthOf(view);
    if (size > INT32_MAX) {
      err.Set(u"文本编码转换失败");
      return false;
    }
    HeapBuf buf = HeapBuf::NewBytes(static_cast<int64_t>(size));
    if (buf.IsNull()) {
      err.Set(kOutOfMemory);
      return false;
    }
    Utf16ToUtf8Into(view, reinterpret_cast<char*>(buf.Bytes()));
    out = std::move(buf);
    return true;
  }
  // A character GBK cannot hold is refused, not replaced: a "?" in its place would be lost text
  // reported as success.
  size_t unmappable = std::u16string_view::npos;
  // The converter writes "?" for a lost character and carries on, so only the index in unmappable
  // tells a loss from a question mark that was in the text.
  std::string bytes = Utf16ToGbk(view, &unmappable);
  if (unmappable != std::u16string_view::npos) {
    ReportUnmappable(view, unmappable, err);
    return false;
  }
  if (bytes.size() > INT32_MAX) {
    err.Set(u"文本编码转换失败");
    return false;
  }
  HeapBuf buf = HeapBuf::CopyBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  if (buf.IsNull()) {
    err.Set(kOutOfMemory);
    return false;
  }
  out = std::move(buf);
  return true;
}

bool WideToUtf8(const char16_t* units, int64_t length, HeapBuf& out, ErrBuf err) {
  return WideToCodePage(kCodePageUtf8, units, length, out, err);
}

bool CodePageToWide(uint32_t codePage, const void* bytes, int64_t length, HeapBuf& out,
                    ErrBuf err) {
  out.Reset();
  err.Clear();
  length = ResolveLength(bytes, length);
  if (length == 0) {
    out = HeapBuf::NewWide(0);
    if (out.IsNull()) {
      err.Set(kOutOfMemory);
      return false;
    }
    return true;
  }
  std::string_view view(static_cast<const char*>(bytes), static_cast<size_t>(length));
  std::u16string units;
  if (codePage == kCodePageUtf8) {
    // Straight into the result: no byte yields more than one unit, and the room past the text is
    // never touched, so it costs no memory.
    if (length <= INT32_MAX) {
      HeapBuf buf = HeapBuf::NewWide(length);
      // A refused block is not a failure yet: control falls through to decoding into a string,
      // from which a block of the exact size is copied.
      if (!buf.IsNull()) {
        const int64_t written = Utf8ToUtf16StrictInto(view, buf.Wide());
        if (written < 0) {
          err.Set(u"输入不是合法的 UTF-8 文本");
          return false;
        }
        // The block was sized by bytes, so its length is cut to the units written: two Chinese
        // characters of three bytes each leave 2 of 6.
        buf.SetWideLength(static_cast<int32_t>(written));
        out = std::move(buf);
        return true;
      }
    }
    // Reached after a refused block, or for more than INT32_MAX bytes, whose text may still fit
    // because a three-byte character is a single unit.
    if (!Utf8ToUtf16Strict(view, units)) {
      err.Set(u"输入不是合法的 UTF-8 文本");
      return false;
    }
  } else if (codePage == kCodePageGbk) {
    units = GbkToUtf16(view);
  } else {
    char16_t number[32];
    FormatInt64(codePage, number, 32);
    err.Compose({u"无法按代码页 ", number, u" 解码文本"});
    return false;
  }
  if (units.size() > INT32_MAX) {
    err.Set(u"文本解码失败");
    return false;
  }
  HeapBuf buf = HeapBuf::NewWide(static_cast<int64_t>(units.size()));
  if (buf.IsNull()) {
    err.Set(kOutOfMemory);
    return false;
  }
  std::memcpy(buf.Data(), units.data(), units.size() * 2);
  out = std::move(buf);
  return true;
}

void FormatInt64(int64_t value, char16_t* dest, int32_t capacity) {
  if (!dest || capacity <= 0) return;
  // Negating as unsigned also covers the most negative value, whose magnitude 9223372036854775808
  // has no int64_t form.
  const std::string digits = Decimal(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  int32_t n = 0;
  // One unit is kept for the terminator, so capacity 1 gives an empty string without a sign, and
  // capacity 4 turns -1234 into "-12".
  if (value < 0 && capacity >= 2) dest[n++] = u'-';
  for (size_t i = 0; i < digits.size() && n < capacity - 1; ++i) dest[n++] = static_cast<char16_t>(digits[i]);
  dest[n] = 0;
}

}  // namespace text
