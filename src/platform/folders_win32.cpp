#include <windows.h>
#include <shlobj.h>

#include "platform/folders.h"
#include "platform/text_win32.h"

namespace platform {

namespace {
std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = win32::Narrow(path);
  CoTaskMemFree(path);
  return out;
}
}  // namespace

std::string ExecutablePath() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return n == 0 || n >= 32768 ? std::string() : win32::Narrow(std::wstring_view(buf, n));
}

// The roaming folder stands where Linux keeps configuration; the registry holds the window
// preferences on Windows, so this is only a fallback.
std::string UserConfigFolder() { return KnownFolder(FOLDERID_RoamingAppData); }
std::string UserDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }
std::string UserRuntimeFolder() { return {}; }

std::string TempFolder() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return {};
  if (n > 1 && (buf[n - 1] == L'\\' || buf[n - 1] == L'/')) --n;
  return win32::Narrow(std::wstring_view(buf, n));
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  // The shell call takes backslashes only; portable code joins paths with "/".
  std::wstring wide = win32::Widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  int rc = SHCreateDirectoryExW(nullptr, wide.c_str(), nullptr);
  return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS;
}

bool CreatePrivateFolders(const std::string& root, const std::string& relative) {
  if (root.empty() || relative.empty()) return false;
  // As before: the folder is used even when it could not be made, and the web view reports it.
  CreateFolders(root + "/" + relative);
  return true;
}

std::string PathFromFileUri(std::string path) {
  // file:///C:/dir/x carries the drive after the path's first slash.
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':' &&
      ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z'))) {
    path.erase(0, 1);
  }
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace platform
