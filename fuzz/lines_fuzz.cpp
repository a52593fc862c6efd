// LinesDedupe and LinesSort against their properties: dedupe answers the first occurrence of
// every distinct line in input order; sort answers a permutation of the lines, ordered, with
// lines that compare equal in input order. The first byte picks ignore-case and descending.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tools/lines.h"

namespace {

std::vector<std::string> SplitNaive(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t lf = text.find('\n', begin);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (lf == std::string::npos) break;
    begin = lf + 1;
  }
  return lines;
}

std::string Folded(std::string s, bool fold) {
  if (fold)
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

int Compare(const std::string& a, const std::string& b, bool fold) {
  std::string x = Folded(a, fold), y = Folded(b, fold);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    signed char p = static_cast<signed char>(x[i]), q = static_cast<signed char>(y[i]);
    if (p != q) return p < q ? -1 : 1;
  }
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool fold = data[0] & 1;
  const bool descending = data[0] & 2;
  std::span<const uint8_t> input(data + 1, size - 1);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> lines = SplitNaive(text);

  text::ErrMessage message;
  text::HeapBuf out;
  int32_t count = -1;
  if (!tools::LinesDedupe(input, out, count, message.Buf())) abort();
  std::set<std::string> seen;
  std::vector<std::string> unique;
  for (const auto& line : lines)
    if (seen.insert(line).second) unique.push_back(line);
  if (count != static_cast<int32_t>(unique.size()) || out.AsBytes() != Joined(unique)) abort();

  if (!tools::LinesSort(input, fold, descending, out, count, message.Buf())) abort();
  if (count != static_cast<int32_t>(lines.size())) abort();
  // Lines that compare equal are those whose folded bytes are equal; the answer must list the
  // classes in order and each class's lines in input order: ordered, stable and a permutation.
  std::map<std::string, std::vector<std::string>> classes;
  for (const auto& line : lines) classes[Folded(line, fold)].push_back(line);
  std::vector<std::string> order;
  for (const auto& entry : classes) order.push_back(entry.first);
  std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    int c = Compare(a, b, false);
    return descending ? c > 0 : c < 0;
  });
  std::vector<std::string> expected;
  for (const auto& key : order)
    for (const auto& line : classes[key]) expected.push_back(line);
  if (out.AsBytes() != Joined(expected)) abort();
  return 0;
}
