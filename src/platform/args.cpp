#include "platform/args.h"

#include <algorithm>
#include <memory>

namespace platform {

namespace {
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> out;
  // Only the text before the first NUL counts, as for a zero-terminated Windows string.
  if (auto nul = line.find(u'\0'); nul != std::u16string_view::npos) line = line.substr(0, nul);
  if (line.empty()) return out;
  size_t i = 0;
  const size_t n = line.size();

  // Program-path token: quoted up to the next quote, else up to the first blank.
  std::u16string first;
  if (line[0] == u'"') {
    ++i;
    while (i < n && line[i] != u'"') first.push_back(line[i++]);
    if (i < n) ++i;  // closing quote
  } else {
    while (i < n && !IsBlank(line[i])) first.push_back(line[i++]);
  }
  out.push_back(std::move(first));

  while (i < n && IsBlank(line[i])) ++i;
  if (i >= n) return out;

  // Each token is written through a pointer into one scratch block (no token is longer than the
  // rest of the line) and copied out once: an argument of megabytes is not built a unit at a time.
  std::unique_ptr<char16_t[]> scratch(new char16_t[n - i]);
  char16_t* cur = scratch.get();
  size_t length = 0;
  auto take = [&]() {
    out.emplace_back(cur, length);
    length = 0;
  };
  int quoted = 0;          // 0 outside quotes, 1 inside
  size_t backslashes = 0;  // run of backslashes just copied into cur
  while (i < n) {
    char16_t c = line[i];
    if (IsBlank(c) && quoted == 0) {
      take();
      while (i < n && IsBlank(line[i])) ++i;
      backslashes = 0;
      if (i >= n) return out;
      continue;
    }
    // The common escape, one backslash before a lone quote: a literal quote (the rule below for
    // 2n+1 backslashes, n = 0), taken in one step, as a document's text is full of them.
    if (c == u'\\' && backslashes == 0 && i + 1 < n && line[i + 1] == u'"' &&
        (i + 2 == n || line[i + 2] != u'"')) {
      cur[length++] = u'"';
      i += 2;
      continue;
    }
    if (c == u'\\') {
      do {
        cur[length++] = u'\\';
        ++backslashes;
      } while (++i < n && line[i] == u'\\');
      continue;
    }
    if (c == u'"') {
      if ((backslashes & 1) == 0) {
        // 2n backslashes + quote: n backslashes, and the quote toggles quoting.
        length -= backslashes / 2;
        ++quoted;
      } else {
        // 2n+1 backslashes + quote: n backslashes and a literal quote.
        length -= backslashes / 2 + 1;
        cur[length++] = u'"';
      }
      ++i;
      backslashes = 0;
      // A run of quotes: every third one is literal (the documented "" rule inside quotes).
      while (i < n && line[i] == u'"') {
        if (++quoted == 3) {
          cur[length++] = u'"';
          quoted = 0;
        }
        ++i;
      }
      if (quoted == 2) quoted = 0;
      continue;
    }
    // Ordinary text up to the next backslash, quote or (outside quotes) blank, copied as it is
    // scanned: the runs between a document's quotes are a few units long, too short for a copy
    // call each.
    do {
      cur[length++] = line[i];
    } while (++i < n && line[i] != u'\\' && line[i] != u'"' && (quoted != 0 || !IsBlank(line[i])));
    backslashes = 0;
  }
  take();
  return out;
}

std::u16string QuoteArgumentAlways(std::u16string_view arg) {
  std::u16string out;
  out.reserve(arg.size() + 2);
  out.push_back(u'"');
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      out.push_back(c);
      continue;
    }
    if (c == u'"') {
      out.append(backslashes + 1, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes, u'\\');
  out.push_back(u'"');
  return out;
}

std::u16string QuoteArgument(std::u16string_view arg) {
  bool needs = arg.empty();
  for (char16_t c : arg) {
    if (c == u' ' || c == u'\t' || c == u'"') {
      needs = true;
      break;
    }
  }
  if (!needs) return std::u16string(arg);
  return QuoteArgumentAlways(arg);
}

}  // namespace platform
