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
    if (c == u'\\') {
      size_t run = i + 1;
      while (run < n && line[run] == u'\\') ++run;
      std::copy(line.data() + i, line.data() + run, cur + length);
      length += run - i;
      backslashes += run - i;
      i = run;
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
    // Ordinary text up to the next backslash, quote or (outside quotes) blank goes in one piece.
    size_t run = i + 1;
    if (quoted == 0) {
      while (run < n && line[run] != u'\\' && line[run] != u'"' && !IsBlank(line[run])) ++run;
    } else {
      while (run < n && line[run] != u'\\' && line[run] != u'"') ++run;
    }
    std::copy(line.data() + i, line.data() + run, cur + length);
    length += run - i;
    backslashes = 0;
    i = run;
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
