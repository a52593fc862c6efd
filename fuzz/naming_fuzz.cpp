// NameStyleConvert never writes past its capacity, always terminates, and a cut result is a
// prefix of the uncut one, short of at most the one unit a surrogate pair could not take.
// Input: style byte, capacity (2 bytes, little-endian, up to 1023), then UTF-16LE text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/naming.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int style = data[0] % 8;
  const int32_t capacity = (data[1] | (data[2] << 8)) & 1023;
  std::u16string source;
  for (size_t i = 3; i + 1 < size; i += 2) {
    source.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  // An exact heap block lets the address sanitizer see any write past the capacity.
  std::unique_ptr<char16_t[]> dest(new char16_t[capacity > 0 ? capacity : 1]);
  dest[0] = u'#';
  bool ok = tools::NameStyleConvert(source, style, dest.get(), capacity);
  if (capacity < 1) {
    if (ok || dest[0] != u'#') abort();
    return 0;
  }
  if (ok != (style <= 5)) abort();
  const char16_t* end = std::char_traits<char16_t>::find(dest.get(), static_cast<size_t>(capacity), 0);
  if (!end) abort();
  if (!ok) return 0;

  // Snake and kebab output at most doubles the text.
  const int32_t fullCapacity = static_cast<int32_t>(source.size() * 2 + 2);
  std::unique_ptr<char16_t[]> full(new char16_t[fullCapacity]);
  if (!tools::NameStyleConvert(source, style, full.get(), fullCapacity)) abort();
  std::u16string_view fullText(full.get()), cutText(dest.get());
  if (fullText.substr(0, cutText.size()) != cutText) abort();
  if (cutText.size() < fullText.size() && cutText.size() + 2 < static_cast<size_t>(capacity)) abort();
  return 0;
}
