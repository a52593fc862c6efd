#include "host/core/json_fields.h"

#include <algorithm>

#include "text/ascii.h"

namespace WebView2ToolHost {

namespace {

// First position of pattern in text, or npos: the same answer as text.find(pattern). A request's
// fields may follow megabytes of argument text, full of the quotes every pattern starts with, so
// the window skips ahead by its last unit (Horspool, on the unit's low byte).
size_t FindText(std::u16string_view text, std::u16string_view pattern) {
  const size_t m = pattern.size();
  if (m < 2 || m > 255 || text.size() < 64) return text.find(pattern);
  uint8_t skip[256];
  std::fill(std::begin(skip), std::end(skip), static_cast<uint8_t>(m));
  for (size_t k = 0; k + 1 < m; ++k) skip[pattern[k] & 0xFF] = static_cast<uint8_t>(m - 1 - k);
  const char16_t last = pattern[m - 1];
  for (size_t i = 0; i + m <= text.size();) {
    const char16_t c = text[i + m - 1];
    if (c == last && text.compare(i, m - 1, pattern.substr(0, m - 1)) == 0) return i;
    i += skip[c & 0xFF];
  }
  return std::u16string_view::npos;
}

// Position just after "key" and then tail in message, or npos.
size_t FindAfterKey(std::u16string_view message, std::u16string_view key,
                    std::u16string_view tail) {
  std::u16string pattern;
  pattern.reserve(key.size() + 2 + tail.size());
  pattern += u'"';
  pattern += key;
  pattern += u'"';
  pattern += tail;
  size_t at = FindText(message, pattern);
  return at == std::u16string_view::npos ? at : at + pattern.size();
}

// Position just after "key": (the colon included), or npos.
size_t FindAfterKeyColon(std::u16string_view message, std::u16string_view key) {
  return FindAfterKey(message, key, u":");
}

size_t SkipBlanks(std::u16string_view message, size_t pos) {
  while (pos < message.size() && (message[pos] == u' ' || message[pos] == u'\t')) ++pos;
  return pos;
}

}  // namespace

namespace {

// The string value whose text starts at i (after its opening quote), up to its closing quote,
// unescaped; with kWrite its units go to out. Answers their count: counted first, a value of
// megabytes is then written once into room sized exactly.
template <bool kWrite>
size_t ReadStringValue(std::u16string_view message, size_t i, char16_t* out) {
  const size_t n = message.size();
  size_t count = 0;
  auto put = [&](char16_t c) {
    if constexpr (kWrite) out[count] = c;
    ++count;
  };
  while (i < n) {
    char16_t c = message[i];
    if (c == u'"') break;
    if (c != u'\\') {
      // Copied as scanned: runs between escapes are often a few units, too short for a copy call.
      do {
        if constexpr (kWrite) out[count] = message[i];
        ++count;
      } while (++i < n && message[i] != u'"' && message[i] != u'\\');
      continue;
    }
    if (i + 1 >= n) {  // a trailing backslash stays
      put(u'\\');
      break;
    }
    char16_t e = message[i + 1];
    switch (e) {
      case u'n': put(u'\n'); i += 2; break;
      case u'r': put(u'\r'); i += 2; break;
      case u't': put(u'\t'); i += 2; break;
      case u'u': {
        uint32_t code = 0;
        for (size_t k = i + 2; k < i + 6 && k < n; ++k) {
          int h = text::HexValue(message[k]);
          if (h < 0) break;
          code = code * 16 + static_cast<uint32_t>(h);
        }
        put(static_cast<char16_t>(code & 0xFFFF));
        i += 6;  // even when fewer digits were there; the loop bound ends the value
        break;
      }
      default: put(e); i += 2; break;  // \" \\ \/ and unknown escapes keep the character
    }
  }
  return count;
}

}  // namespace

std::u16string JsonGetString(std::u16string_view message, std::u16string_view key) {
  const size_t from = FindAfterKey(message, key, u":\"");
  std::u16string value;
  if (from == std::u16string_view::npos) return value;
  value.resize(ReadStringValue<false>(message, from, nullptr));
  ReadStringValue<true>(message, from, value.data());
  return value;
}

bool JsonGetBool(std::u16string_view message, std::u16string_view key, bool fallback) {
  size_t pos = FindAfterKeyColon(message, key);
  if (pos == std::u16string_view::npos) return fallback;
  pos = SkipBlanks(message, pos);
  std::u16string_view rest = message.substr(pos);
  if (rest.substr(0, 4) == u"true") return true;
  if (rest.substr(0, 5) == u"false") return false;
  return fallback;
}

int64_t JsonGetInt(std::u16string_view message, std::u16string_view key, int64_t fallback) {
  size_t pos = FindAfterKeyColon(message, key);
  if (pos == std::u16string_view::npos) return fallback;
  pos = SkipBlanks(message, pos);
  bool negative = false;
  if (pos < message.size() && message[pos] == u'-') {
    negative = true;
    ++pos;
  }
  if (pos >= message.size() || message[pos] < u'0' || message[pos] > u'9') return fallback;
  // Unsigned arithmetic wraps like the original's unchecked accumulation, without the UB.
  uint64_t value = 0;
  while (pos < message.size() && message[pos] >= u'0' && message[pos] <= u'9') {
    value = value * 10 + static_cast<uint64_t>(message[pos] - u'0');
    ++pos;
  }
  if (negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

void AppendJsonEscaped(std::u16string& out, std::u16string_view text) {
  // One exact reservation: a multi-megabyte reply is then written once, never grown and copied.
  size_t extra = 0;
  for (char16_t c : text) extra += c == u'\t' || c == u'\n' || c == u'\r' || c == u'"' || c == u'\\';
  out.reserve(out.size() + text.size() + extra + 64);  // and room for the fields after it
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0x20 && c != u'"' && c != u'\\') continue;
    out.append(text.data() + from, i - from);
    from = i + 1;
    switch (c) {
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      default: out += u' '; break;
    }
  }
  out.append(text.data() + from, text.size() - from);
}

std::u16string JsonEscapeText(std::u16string_view text) {
  std::u16string out;
  AppendJsonEscaped(out, text);
  return out;
}

std::u16string JsQuoteAscii(std::u16string_view text) {
  auto hex = [](unsigned digit) { return static_cast<char16_t>(text::kHexLower[digit & 15]); };
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c < 0x20 || c > 0x7E) {
      out += u"\\u";
      out += hex(c >> 12);
      out += hex(c >> 8);
      out += hex(c >> 4);
      out += hex(c);
    } else {
      out += c;
    }
  }
  out += u'"';
  return out;
}

}  // namespace WebView2ToolHost
