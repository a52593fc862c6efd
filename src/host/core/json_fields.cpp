#include "host/core/json_fields.h"

#include <algorithm>

#include "text/ascii.h"

namespace WebView2ToolHost {

namespace {

// Position just after "key": (the colon included), or npos.
size_t FindAfterKeyColon(std::u16string_view message, std::u16string_view key) {
  std::u16string pattern;
  pattern.reserve(key.size() + 3);
  pattern += u'"';
  pattern += key;
  pattern += u"\":";
  size_t at = message.find(pattern);
  return at == std::u16string_view::npos ? at : at + pattern.size();
}

size_t SkipBlanks(std::u16string_view message, size_t pos) {
  while (pos < message.size() && (message[pos] == u' ' || message[pos] == u'\t')) ++pos;
  return pos;
}

}  // namespace

std::u16string JsonGetString(std::u16string_view message, std::u16string_view key) {
  std::u16string pattern;
  pattern.reserve(key.size() + 4);
  pattern += u'"';
  pattern += key;
  pattern += u"\":\"";
  size_t at = message.find(pattern);
  std::u16string value;
  if (at == std::u16string_view::npos) return value;
  size_t i = at + pattern.size();
  const size_t n = message.size();
  // Bound the value first so a multi-megabyte argument is written once, never grown and copied.
  size_t end = i;
  while (end < n && message[end] != u'"') end += message[end] == u'\\' ? 2 : 1;
  value.reserve(std::min(end, n) - i);
  while (i < n) {
    char16_t c = message[i];
    if (c == u'"') break;
    if (c != u'\\') {
      size_t run = i + 1;
      while (run < n && message[run] != u'"' && message[run] != u'\\') ++run;
      value.append(message.data() + i, run - i);
      i = run;
      continue;
    }
    if (i + 1 >= n) {  // a trailing backslash stays
      value += u'\\';
      break;
    }
    char16_t e = message[i + 1];
    switch (e) {
      case u'n': value += u'\n'; i += 2; break;
      case u'r': value += u'\r'; i += 2; break;
      case u't': value += u'\t'; i += 2; break;
      case u'u': {
        uint32_t code = 0;
        for (size_t k = i + 2; k < i + 6 && k < n; ++k) {
          int h = text::HexValue(message[k]);
          if (h < 0) break;
          code = code * 16 + static_cast<uint32_t>(h);
        }
        value += static_cast<char16_t>(code & 0xFFFF);
        i += 6;  // even when fewer digits were there; the loop bound ends the value
        break;
      }
      default: value += e; i += 2; break;  // \" \\ \/ and unknown escapes keep the character
    }
  }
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
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(text.size() + 2);
  out += u'"';
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c < 0x20 || c > 0x7E) {
      out += u"\\u";
      out += kHex[(c >> 12) & 15];
      out += kHex[(c >> 8) & 15];
      out += kHex[(c >> 4) & 15];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  out += u'"';
  return out;
}

}  // namespace WebView2ToolHost
