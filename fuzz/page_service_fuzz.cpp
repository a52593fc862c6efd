// Any line and any capacity: the reply is terminated inside the buffer and the code is one of the
// page codes. Sub-commands that write files are left out so that the run touches nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/page_service.h"
#include "frontend/reply.h"
#include "platform/args.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int32_t capacity = static_cast<int32_t>(data[0] | (data[1] << 8)) - 16;
  std::u16string line = text::Utf8ToUtf16Lenient(
      std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  auto tokens = platform::SplitCommandLine(line);
  for (const auto& t : tokens) {
    if (frontend::EqualsIgnoreCase(t, u"write") || frontend::EqualsIgnoreCase(t, u"b64save") ||
        t.find(u"--out") != std::u16string::npos)
      return 0;
  }
  std::vector<char16_t> out(capacity > 0 ? static_cast<size_t>(capacity) + 1 : 1, u'#');
  int32_t code = app::PageService(line.c_str(), capacity > 0 ? out.data() : nullptr, capacity);
  if (capacity <= 0) {
    if (code != 2) std::abort();
    return 0;
  }
  if (code < 0 || code > 3) std::abort();
  bool terminated = false;
  for (int32_t i = 0; i < capacity; ++i) {
    if (out[static_cast<size_t>(i)] == 0) {
      terminated = true;
      break;
    }
  }
  if (!terminated || out[static_cast<size_t>(capacity)] != u'#') std::abort();
  return 0;
}
