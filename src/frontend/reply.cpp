#include "frontend/reply.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/ascii.h"
#include "text/parallel.h"
#include "text/utf8.h"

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

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// True when none of the 8 bytes at p needs more than widening to be its own quoted form: ASCII,
// no control character, quote or backslash. (Each test may also flag a byte after one that is
// really flagged; the word then takes the byte-by-byte path, which is exact.)
inline bool PlainWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  const uint64_t quote = w ^ (kOnes * '"');
  const uint64_t backslash = w ^ (kOnes * '\\');
  const uint64_t flags =
      w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
  return (flags & kHighs) == 0;
}

// Counts the units of a quoted piece.
struct UnitCount {
  size_t units = 0;
  void Put(char16_t) { ++units; }
  void Plain(const uint8_t*) { units += 8; }
};

// Writes a quoted piece into out from unit `at` on; with kLimited, units at or past `limit` are
// counted but left out.
template <bool kLimited>
struct UnitWriter {
  char16_t* out;
  size_t at;
  size_t limit;
  void Put(char16_t c) {
    if (!kLimited || at < limit) out[at] = c;
    ++at;
  }
  void Plain(const uint8_t* p) {
    if (!kLimited || at + 8 <= limit) {
      for (int i = 0; i < 8; ++i) out[at + i] = p[i];
      at += 8;
    } else {
      for (int i = 0; i < 8; ++i) Put(p[i]);
    }
  }
};

// The quoted form of one unit, as JSON text shows it.
template <class Sink>
inline void PutQuoted(char16_t c, Sink& sink) {
  switch (c) {
    case u'\t': sink.Put(u'\\'); sink.Put(u't'); return;
    case u'\n': sink.Put(u'\\'); sink.Put(u'n'); return;
    case u'\r': sink.Put(u'\\'); sink.Put(u'r'); return;
    case u'"': sink.Put(u'\\'); sink.Put(u'"'); return;
    case u'\\': sink.Put(u'\\'); sink.Put(u'\\'); return;
    default:
      if (c < 0x20) {
        sink.Put(u'\\');
        sink.Put(u'u');
        sink.Put(u'0');
        sink.Put(u'0');
        sink.Put(static_cast<char16_t>(text::kHexUpper[c >> 4]));
        sink.Put(static_cast<char16_t>(text::kHexUpper[c & 15]));
      } else {
        sink.Put(c);
      }
  }
}

// The quoted form (without the quotes) of the lenient UTF-16 reading of [p, end).
template <class Sink>
void QuoteUtf8(const uint8_t* p, const uint8_t* end, Sink& sink) {
  while (p < end) {
    if (end - p >= 8 && PlainWord(p)) {
      sink.Plain(p);
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      PutQuoted(*p++, sink);
      continue;
    }
    char32_t cp;
    size_t subpart = 0;
    size_t n = text::DecodeUtf8Sequence(p, end, cp, &subpart);
    if (n == 0) {
      sink.Put(u'\uFFFD');
      p += subpart;
    } else if (cp < 0x10000) {
      sink.Put(static_cast<char16_t>(cp));
      p += n;
    } else {
      cp -= 0x10000;
      sink.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      sink.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      p += n;
    }
  }
}

// A piece of this many bytes or more is worth a thread of its own.
constexpr size_t kQuoteBytesPerPart = size_t{1} << 20;

}  // namespace

int32_t ReplyOkWithUtf8(char16_t* out, int32_t capacity, std::u16string_view before,
                        std::string_view utf8, std::u16string_view after) {
  if (!out || capacity < 1) return 0;
  const size_t limit = static_cast<size_t>(capacity) - 1;
  size_t at = 0;  // units of the whole reply so far, written or not
  auto put = [&](std::u16string_view piece) {
    if (at < limit) std::memcpy(out + at, piece.data(), std::min(piece.size(), limit - at) * sizeof(char16_t));
    at += piece.size();
  };
  put(u"{\"ok\":true,");
  put(before);
  put(u"\"");

  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const size_t size = utf8.size();
  const int parts = text::WorkerCount(size, kQuoteBytesPerPart);
  if (parts <= 1) {
    // Past the limit nothing more is written, and the length no longer matters.
    if (at < limit) {
      UnitWriter<true> writer{out, at, limit};
      QuoteUtf8(bytes, bytes + size, writer);
      at = writer.at;
    }
  } else {
    // Pieces start at a byte that begins a sequence or stands alone: a malformed sequence never
    // reaches past one, so each piece decodes as it would within the whole.
    size_t from[text::kMaxWorkers + 1];
    from[0] = 0;
    from[parts] = size;
    for (int i = 1; i < parts; ++i) {
      size_t cut = std::max(size / static_cast<size_t>(parts) * static_cast<size_t>(i), from[i - 1]);
      while (cut < size && (bytes[cut] & 0xC0) == 0x80) ++cut;
      from[i] = cut;
    }
    // Two passes: the length of every piece, then every piece in its place.
    size_t units[text::kMaxWorkers] = {};
    text::RunParts(parts, [&](int i) {
      UnitCount count;
      QuoteUtf8(bytes + from[i], bytes + from[i + 1], count);
      units[i] = count.units;
    });
    size_t start[text::kMaxWorkers];
    for (int i = 0; i < parts; ++i) {
      start[i] = at;
      at += units[i];
    }
    text::RunParts(parts, [&](int i) {
      if (start[i] >= limit) return;
      if (start[i] + units[i] <= limit) {
        UnitWriter<false> writer{out, start[i], limit};
        QuoteUtf8(bytes + from[i], bytes + from[i + 1], writer);
      } else {
        UnitWriter<true> writer{out, start[i], limit};
        QuoteUtf8(bytes + from[i], bytes + from[i + 1], writer);
      }
    });
  }

  put(u"\"");
  put(after);
  put(u"}");
  out[std::min(at, limit)] = 0;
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
  struct Append {
    std::u16string& out;
    void Put(char16_t c) { out += c; }
  } sink{out};
  out.reserve(out.size() + units.size() + 2);
  out += u'"';
  for (char16_t c : units) PutQuoted(c, sink);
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

namespace {
// Options of the page sub-commands that take the next token as their value. That token is typed
// text as often as not ("--nopad" as the text to encode), so it is never read as an option.
constexpr std::u16string_view kValueOptions[] = {
    u"--op",     u"--enc",   u"--text",  u"--path",  u"--value", u"--format",
    u"--unit",   u"--indent", u"--length", u"--count", u"--chars", u"--style",
};

bool TakesValue(std::u16string_view token) {
  for (std::u16string_view option : kValueOptions) {
    if (EqualsIgnoreCase(token, option)) return true;
  }
  return false;
}
}  // namespace

int FindOption(const Tokens& tokens, std::u16string_view name) {
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (EqualsIgnoreCase(tokens[i], name)) return static_cast<int>(i);
    if (TakesValue(tokens[i])) ++i;  // its value, whatever it says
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
