// Splitting never fails, and every later token survives quoting and a second split.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string line;
  for (size_t i = 0; i + 1 < size; i += 2) line.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // Byte-sized inputs too, so that the seeds of plain text lines are useful.
  if (size % 2 == 1) line.assign(data, data + size);
  auto tokens = platform::SplitCommandLine(line);
  if (tokens.empty()) return 0;
  std::u16string joined = u"prog";
  for (size_t i = 1; i < tokens.size(); ++i) {
    joined += u' ';
    joined += (i % 2) ? platform::QuoteArgument(tokens[i]) : platform::QuoteArgumentAlways(tokens[i]);
  }
  auto again = platform::SplitCommandLine(joined);
  for (auto& t : tokens) {
    if (t.find(u'\0') != std::u16string::npos) return 0;  // a NUL ends the line on Windows too
  }
  if (again.size() != tokens.size()) std::abort();
  for (size_t i = 1; i < tokens.size(); ++i) {
    if (again[i] != tokens[i]) std::abort();
  }
  return 0;
}
