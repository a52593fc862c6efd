#include "tools/naming.h"

#include <memory>
#include <new>

namespace tools {

namespace {

bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
char16_t ToUpper(char16_t c) { return IsLower(c) ? static_cast<char16_t>(c - 32) : c; }
char16_t ToLower(char16_t c) { return IsUpper(c) ? static_cast<char16_t>(c + 32) : c; }

struct Word {
  int32_t start;
  int32_t length;
  uint8_t ascii;  // 1: ASCII letters and digits; 0: a run above U+007F
};

// Fills the destination up to capacity - 1 units; once full, every Put fails.
class Writer {
 public:
  Writer(char16_t* dest, int32_t capacity) : dest_(dest), room_(capacity - 1) {}
  ~Writer() { dest_[used_] = 0; }
  bool Put(char16_t c) {
    if (used_ >= room_) return false;
    dest_[used_++] = c;
    return true;
  }
  // Copies text unchanged; a surrogate pair that does not fit whole is left out.
  bool Copy(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        if (room_ - used_ < 2) {
          room_ = used_;
          return false;
        }
        dest_[used_++] = text[i++];
        dest_[used_++] = text[i];
        continue;
      }
      if (!Put(text[i])) return false;
    }
    return true;
  }

 private:
  char16_t* dest_;
  int32_t room_;
  int32_t used_ = 0;
};

// Word splitting: returns the number of words written into words.
int32_t SplitWords(std::u16string_view s, Word* words) {
  const size_t n = s.size();
  int32_t count = 0;
  size_t i = 0;
  while (i < n) {
    char16_t c = s[i];
    size_t start = i;
    if (IsUpper(c) || IsLower(c) || IsDigit(c)) {
      for (++i; i < n; ++i) {
        char16_t d = s[i];
        if (IsDigit(d) || IsLower(d)) continue;
        if (!IsUpper(d)) break;
        char16_t before = s[i - 1];
        if (IsLower(before) || IsDigit(before)) break;
        // The last capital of an acronym begins the next word (XMLParser: XML, Parser).
        if (IsUpper(before) && i + 1 < n && IsLower(s[i + 1])) break;
      }
      words[count++] = {static_cast<int32_t>(start), static_cast<int32_t>(i - start), 1};
    } else if (c >= 0x80) {
      while (i < n && s[i] >= 0x80) ++i;
      words[count++] = {static_cast<int32_t>(start), static_cast<int32_t>(i - start), 0};
    } else {
      ++i;  // separator
    }
  }
  return count;
}

bool ChangeCase(std::u16string_view s, bool upper, Writer& out) {
  std::u16string_view::size_type i = 0;
  while (i < s.size()) {
    // Runs without ASCII letters go through Copy so that a pair is never split.
    size_t j = i;
    while (j < s.size() && !IsUpper(s[j]) && !IsLower(s[j])) ++j;
    if (j > i && !out.Copy(s.substr(i, j - i))) return false;
    if (j == s.size()) break;
    if (!out.Put(upper ? ToUpper(s[j]) : ToLower(s[j]))) return false;
    i = j + 1;
  }
  return true;
}

}  // namespace

bool NameStyleConvert(std::u16string_view source, int style, char16_t* dest, int32_t capacity) {
  if (!dest || capacity < 1) return false;
  dest[0] = 0;
  if (style < kStyleCamel || style > kStyleLower) return false;
  if (source.size() >= static_cast<size_t>(INT32_MAX)) return false;
  Writer out(dest, capacity);
  if (style == kStyleUpper || style == kStyleLower) {
    ChangeCase(source, style == kStyleUpper, out);
    return true;
  }
  std::unique_ptr<Word[]> words(new (std::nothrow) Word[source.size() + 1]);
  if (!words) return false;
  const int32_t count = SplitWords(source, words.get());
  for (int32_t k = 0; k < count; ++k) {
    const Word& w = words[k];
    if (k > 0) {
      if (style == kStyleSnake && !out.Put(u'_')) break;
      if (style == kStyleKebab && !out.Put(u'-')) break;
    }
    std::u16string_view text = source.substr(static_cast<size_t>(w.start), static_cast<size_t>(w.length));
    if (!w.ascii) {
      if (!out.Copy(text)) break;
      continue;
    }
    // Capitalised: pascal words, and camel words after the first.
    bool capital = style == kStylePascal || (style == kStyleCamel && k > 0);
    bool full = false;
    for (size_t j = 0; j < text.size() && !full; ++j) {
      full = !out.Put(capital && j == 0 ? ToUpper(text[j]) : ToLower(text[j]));
    }
    if (full) break;
  }
  return true;
}

}  // namespace tools
