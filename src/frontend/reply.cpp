#include "frontend/reply.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/ascii.h"

namespace frontend {

void CopyReply(std::u16string_view reply, char16_t* out, int32_t capacity) {
  if (!out || capacity < 1) return;
  size_t n = std::min(reply.size(), static_cast<size_t>(capacity) - 1);
  std::memcpy(out, reply.data(), n * sizeof(char16_t));
  out[n] = 0;
}

size_t ShownUnits(size_t length, int32_t capacity) {
  return std::min(length, static_cast<size_t>(std::max(capacity, 0)));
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
          out += static_cast<char16_t>(text::kHexUpper[c >> 4]);
          out += static_cast<char16_t>(text::kHexUpper[c & 15]);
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

namespace {
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
}  // namespace

std::u16string FormatUnsigned(uint64_t value) { return Widen(text::Decimal(value)); }

std::u16string FormatSigned(int64_t value) { return Widen(text::Decimal(value)); }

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

PageNumber ReadPageNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  PageNumber number;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    number.hasDigits = true;
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (text[i] - u'0');
  }
  // wcstol's long is 32 bits on Windows: values beyond it saturate there.
  if (negative) {
    number.value = magnitude > int64_t{INT32_MAX} + 1 ? INT32_MIN : static_cast<int32_t>(-magnitude);
  } else {
    number.value = magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
  }
  return number;
}

}  // namespace frontend
