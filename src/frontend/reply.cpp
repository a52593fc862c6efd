#include "frontend/reply.h"

#include <algorithm>
#include <cstring>

namespace frontend {

void CopyReply(std::u16string_view reply, char16_t* out, int32_t capacity) {
  if (!out || capacity < 1) return;
  size_t n = std::min(reply.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(out, reply.data(), n * sizeof(char16_t));
  out[n] = 0;
}

int32_t ReplyOk(char16_t* out, int32_t capacity, std::u16string_view members) {
  std::u16string reply;
  reply.reserve(members.size() + 13);
  reply += u"{\"ok\":true";
  if (!members.empty()) {
    reply += u',';
    reply += members;
  }
  reply += u'}';
  CopyReply(reply, out, capacity);
  return 0;
}

int32_t ReplyError(char16_t* out, int32_t capacity, int32_t code, std::u16string_view message) {
  std::u16string reply = u"{\"ok\":false,\"message\":";
  AppendJsonQuoted(reply, message);
  reply += u'}';
  CopyReply(reply, out, capacity);
  return code;
}

void AppendJsonQuoted(std::u16string& out, std::u16string_view units) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  out.reserve(out.size() + units.size() + 2);
  out += u'"';
  for (char16_t c : units) {
    switch (c) {
      case u'\t': out += u"\\t"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      default:
        if (c < 0x20) {
          out += u"\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += c;
        }
    }
  }
  out += u'"';
}

std::u16string JsonQuote(std::u16string_view units) {
  std::u16string out;
  AppendJsonQuoted(out, units);
  return out;
}

std::u16string FormatUnsigned(uint64_t value) {
  char16_t digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  std::u16string out;
  while (n > 0) out += digits[--n];
  return out;
}

std::u16string FormatSigned(int64_t value) {
  if (value >= 0) return FormatUnsigned(static_cast<uint64_t>(value));
  std::u16string out(1, u'-');
  out += FormatUnsigned(0 - static_cast<uint64_t>(value));
  return out;
}

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

int FindOption(const Tokens& tokens, std::u16string_view name) {
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (EqualsIgnoreCase(tokens[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::u16string_view OptionValue(const Tokens& tokens, std::u16string_view name) {
  int i = FindOption(tokens, name);
  if (i < 0 || static_cast<size_t>(i) + 1 >= tokens.size()) return {};
  return tokens[static_cast<size_t>(i) + 1];
}

bool HasOption(const Tokens& tokens, std::u16string_view name) { return FindOption(tokens, name) >= 0; }

int PageEncoding(const Tokens& tokens) {
  return EqualsIgnoreCase(OptionValue(tokens, u"--enc"), u"gbk") ? 1 : 0;
}

}  // namespace frontend
