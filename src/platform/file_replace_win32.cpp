#include <windows.h>

#include <atomic>
#include <string>

#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/text_win32.h"

namespace platform {

namespace {

// Unique per process and call, so two writers (processes or threads) never share a temporary.
std::string TemporaryBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  // Hidden (a leading dot), so a temporary a crash left behind is never served as a page file.
  size_t slash = path.find_last_of("/\\");
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".tmp" +
         std::to_string(GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1));
}

}  // namespace

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  if (path.empty()) return false;
  std::string temp = TemporaryBeside(path);
  bool ok;
  {
    File file = CreateAlways(temp);
    if (!file.IsOpen()) return false;
    ok = WriteAll(file, bytes.data(), bytes.size()) &&
         FlushFileBuffers(reinterpret_cast<HANDLE>(file.Native()));
  }
  std::wstring wideTemp = win32::Widen(temp);
  if (ok && MoveFileExW(wideTemp.c_str(), win32::Widen(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(wideTemp.c_str());
  return false;
}

bool RemoveFile(const std::string& path) {
  std::wstring wide = win32::Widen(path);
  return DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
