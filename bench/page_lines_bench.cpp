// The page's `lines --path` on one file, in-process as the window runs it, with the runner's
// reply buffer: prints the exit code and the reply's length. bench/page_lines.sh measures its peak
// memory. Usage: page_lines_bench FILE [sort]
#include <cstdio>
#include <string>
#include <vector>

#include "app/page_service.h"
#include "text/utf8.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [sort]\n", argv[0]);
    return 2;
  }
  std::u16string line = u"--ui lines ";
  if (argc > 2) line += u"--op sort ";
  line += u"--path \"" + text::Utf8ToUtf16Lenient(argv[1]) + u"\"";
  std::vector<char16_t> reply(262144);
  const int code = app::PageService(line.c_str(), reply.data(), static_cast<int>(reply.size()));
  size_t length = 0;
  while (reply[length]) ++length;
  std::printf("code %d, reply %zu units\n", code, length);
  return code;
}
