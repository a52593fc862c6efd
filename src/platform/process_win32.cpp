/*
 * Takes the arguments from the wide command line instead of argv, converting to UTF-8 only after
 * the split, and counts processors from the affinity mask.
 */
#include <windows.h>

#include "platform/args.h"
#include "platform/process.h"
#include "platform/text_win32.h"

namespace platform {

std::vector<std::string> ProcessArguments(int, char**) {
  std::vector<std::string> args;
  const wchar_t* line = GetCommandLineW();
  // wchar_t is 16 bits wide on Windows, so the casts here and below change the type, not the
  // units.
  std::u16string_view view(reinterpret_cast<const char16_t*>(line ? line : L""));
  for (const std::u16string& arg : SplitCommandLine(view)) {
    args.push_back(win32::Narrow(std::wstring_view(reinterpret_cast<const wchar_t*>(arg.data()), arg.size())));
  }
  if (args.empty()) args.emplace_back();
  return args;
}

bool RawCommandLineTail(std::string& tail) {
  const wchar_t* line = GetCommandLineW();
  std::wstring_view view(line ? line : L"");
  // Skip the program path by the same first-token rule the splitter uses.
  size_t i = 0;
  // "C:\a b\x.exe" -v leaves the tail " -v", leading space included; an unclosed quote leaves it
  // empty.
  if (!view.empty() && view[0] == L'"') {
    i = view.find(L'"', 1);
    i = i == std::wstring_view::npos ? view.size() : i + 1;
  } else {
    while (i < view.size() && view[i] != L' ' && view[i] != L'\t') ++i;
  }
  tail = win32::Narrow(view.substr(i));
  return true;
}

int UsableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    // One set bit per processor: mask 1011 in binary gives 3.
    return __builtin_popcountll(static_cast<unsigned long long>(process));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace platform
