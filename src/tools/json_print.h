#pragma once
// The JSON tool's only printer of format and minify. Its steps (Steps, into an Out) are taken by
// the scanner as it accepts each token, into a block that grows up to the page's ceiling; and by
// the command line's printer, which writes a document the scanner has already accepted straight to
// standard output, in order, without holding the whole output. Large documents are printed there
// in pieces side by side, each cut at a comma, colon or bracket outside strings, whose indentation
// level and preceding token are worked out beforehand.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/memory.h"
#include "text/grow_buf.h"
#include "tools/json.h"
#include "tools/json_fast.h"

namespace tools::json_print {

// Minify kernels on x86-64: blanks squeezed out eight bytes at a time (SSSE3) or a 64-byte block
// at a time (AVX-512 VBMI2 compress). The printer runs the best one the machine has; tests run each.
enum class MinifyKernel { kBest, kSsse3, kCompress };
bool MinifySupported(MinifyKernel kernel);
// Process-wide, for tests; kBest is the default.
void UseMinifyKernel(MinifyKernel kernel);

// Receives the output in order.
using Sink = void (*)(void* context, const uint8_t* bytes, size_t count);

// mode kJsonFormat (with indent) or kJsonMinify; the input must be valid (JsonTransform accepted
// it). False only when memory is refused, and then before anything was written.
bool Print(std::span<const uint8_t> document, int mode, int indent, Sink sink, void* context);

// The same with pieces of about pieceBytes over at most `threads` threads; tests cut small
// documents into tiny pieces to put piece edges everywhere.
bool PrintInPieces(std::span<const uint8_t> document, int mode, int indent, size_t pieceBytes, int threads,
                   Sink sink, void* context);

// The same for a document read as it is printed (json_fast::ValidateStream accepted it when read
// the first time), one window at a time in a reused block, so that memory does not grow with the
// document (only with its longest token). False when memory is refused: before anything was
// written, unless a window had to grow for a long token. sizeHint picks the threads as Print does.
using json_fast::ReadAt;
bool PrintStream(ReadAt read, void* readContext, int mode, int indent, uint64_t sizeHint, Sink sink, void* context);
// Windows of sliceBytes (a positive multiple of 64) per thread; tests make them tiny.
bool PrintStream(ReadAt read, void* readContext, int mode, int indent, size_t sliceBytes, int threads, Sink sink,
                 void* context);

enum class Tok : uint8_t { None, Open, Close, Comma, Colon, Scalar };

// Output of one printer: a block that goes to the sink whenever it is full (printing in turn),
// or one that grows up to a ceiling (a piece printed ahead of its turn, which falls back to
// printing in turn past it), or the page's result, a GrowBuf grown by its own rule up to its limit.
class Out {
 public:
  Out() = default;

  // Writes on at the end of block (Length() is its length then); a block that has failed takes
  // nothing more.
  void Attach(text::GrowBuf& block) {
    grow_ = &block;
    data_ = block.data;
    length_ = static_cast<size_t>(block.length);
    capacity_ = block.failed ? length_ : static_cast<size_t>(block.capacity);
  }

  bool Init(size_t capacity, size_t ceiling, Sink sink, void* context) {
    sink_ = sink;
    context_ = context;
    ceiling_ = ceiling;
    return Grow(capacity);
  }
  void Clear() { length_ = 0; }
  void Flush() {
    if (sink_ && length_ > 0) sink_(context_, data_, length_);
    length_ = 0;
  }
  const uint8_t* Data() const { return data_; }
  uint8_t* Block() { return data_; }
  size_t Length() const { return length_; }

  [[gnu::always_inline]] bool PutByte(uint8_t b) {
    if (length_ == capacity_ && !Room(1)) return false;
    data_[length_++] = b;
    return true;
  }
  // The end of the document: 16-byte loads that stay before it may read past a token.
  void SetInputEnd(const uint8_t* end) { inputEnd_ = end; }

  [[gnu::always_inline]] bool Put(const uint8_t* bytes, size_t count) {
#if defined(__SSE2__)
    // Most tokens are short: one 16-byte copy, the bytes past the token being overwritten later.
    if (count <= 16 && capacity_ - length_ >= 16 && inputEnd_ - bytes >= 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(data_ + length_),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
      length_ += count;
      return true;
    }
#endif
    if (capacity_ - length_ < count && !Room(count)) {
      if (!sink_) return false;
      sink_(context_, bytes, count);  // a token larger than the whole block goes out directly
      return true;
    }
    std::memcpy(data_ + length_, bytes, count);
    length_ += count;
    return true;
  }
  // CR LF and count copies of the indentation character.
  [[gnu::always_inline]] bool LineBreak(uint8_t fill, int64_t count) {
#if defined(__SSE2__)
    if (count <= 14 && capacity_ - length_ >= 16) {
      const __m128i line = _mm_insert_epi16(_mm_set1_epi8(static_cast<char>(fill)), '\r' | ('\n' << 8), 0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(data_ + length_), line);
      length_ += static_cast<size_t>(count) + 2;
      return true;
    }
#endif
    return LongLineBreak(fill, count);
  }

 private:
  [[gnu::noinline]] bool LongLineBreak(uint8_t fill, int64_t count) {
    if (!PutByte('\r') || !PutByte('\n')) return false;
    while (count > 0) {
      const size_t piece = static_cast<size_t>(std::min<int64_t>(count, 4096));
      if (capacity_ - length_ < piece && !Room(piece)) {
        if (!sink_) return false;
        uint8_t chunk[4096];
        std::memset(chunk, fill, piece);
        sink_(context_, chunk, piece);
      } else {
        std::memset(data_ + length_, fill, piece);
        length_ += piece;
      }
      count -= static_cast<int64_t>(piece);
    }
    return true;
  }
  // Makes room for count more bytes: flushes a streaming block, grows a held one. False when
  // the room cannot be made (a held block at its ceiling, or a streaming block smaller than
  // count, whose bytes then go out directly).
  [[gnu::noinline]] bool Room(size_t count) {
    if (grow_) {
      grow_->length = static_cast<int32_t>(length_);
      if (!text::GrowBufReserve(*grow_, static_cast<int64_t>(count))) return false;
      data_ = grow_->data;
      capacity_ = static_cast<size_t>(grow_->capacity);
      return true;
    }
    if (sink_) {
      Flush();
      return capacity_ >= count;
    }
    const size_t need = length_ + count;
    if (need > ceiling_) return false;
    return Grow(std::min(std::max(need, capacity_ * 2), ceiling_));
  }
  bool Grow(size_t capacity) {
    if (capacity <= capacity_) return true;
    if (!block_.Grow(capacity, length_)) return false;
    data_ = block_.Data();
    capacity_ = block_.Size();
    return true;
  }

  platform::LargeBlock block_;  // large blocks come with huge pages: written once, front to back
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
  size_t ceiling_ = 0;
  Sink sink_ = nullptr;
  void* context_ = nullptr;
  const uint8_t* inputEnd_ = nullptr;
  text::GrowBuf* grow_ = nullptr;
};

// The printer's steps, one per token, in order from a level and the token before; each answers
// false when the output cannot take the bytes. Validate takes none.
template <int kMode>
struct Steps {
  Out& out;
  const uint8_t fill;
  const int64_t unit;
  int64_t level;
  Tok last;

  Steps(Out& o, int indent, int64_t atLevel = 0, Tok before = Tok::None)
      : out(o),
        fill(indent == kJsonIndentTab ? '\t' : ' '),
        unit(indent == kJsonIndentFour ? 4 : indent == kJsonIndentTab ? 1 : 2),
        level(atLevel),
        last(before) {}

  [[gnu::always_inline]] bool BeforeValue() {
    if constexpr (kMode == kJsonFormat) {
      if (last == Tok::Open || last == Tok::Comma) return out.LineBreak(fill, level * unit);
      if (last == Tok::Colon) return out.PutByte(' ');
    }
    return true;
  }
  // A string, number or literal.
  [[gnu::always_inline]] bool Scalar(const uint8_t* token, const uint8_t* tokenEnd) {
    if constexpr (kMode == kJsonValidate) return true;
    if (!BeforeValue()) return false;
    last = Tok::Scalar;
    return out.Put(token, static_cast<size_t>(tokenEnd - token));
  }
  [[gnu::always_inline]] bool Open(uint8_t bracket) {
    if constexpr (kMode == kJsonValidate) return true;
    if (!BeforeValue()) return false;
    ++level;
    last = Tok::Open;
    return out.PutByte(bracket);
  }
  [[gnu::always_inline]] bool Close(uint8_t bracket) {
    if constexpr (kMode == kJsonValidate) return true;
    if constexpr (kMode == kJsonFormat) {
      if (level > 0) --level;
      if (last != Tok::Open && !out.LineBreak(fill, level * unit)) return false;
    }
    last = Tok::Close;
    return out.PutByte(bracket);
  }
  // A comma or colon.
  [[gnu::always_inline]] bool Punct(uint8_t b) {
    if constexpr (kMode == kJsonValidate) return true;
    last = b == ',' ? Tok::Comma : Tok::Colon;
    return out.PutByte(b);
  }
};

}  // namespace tools::json_print
