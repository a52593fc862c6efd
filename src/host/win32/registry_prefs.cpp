/*
 * Stores a tool's preferences as DWORD values under a per-tool key of the current user. The
 * constructor fixes the key path once, and both reading and writing build on it. Failures stay
 * quiet: a read reports false, a write simply leaves the value unstored.
 */
#include "host/win32/win32_api.h"
#include "host/win32/registry_prefs.h"


#include <cstring>

#include "host/win32/wide.h"

namespace WebView2ToolHost {

std::wstring PrefsKeyPath(std::u16string_view toolName) {
  return L"Software\\Halvorn\\" + Wide(toolName);
}

RegistryPrefs::RegistryPrefs(std::u16string_view toolName) : keyPath_(PrefsKeyPath(toolName)) {}

// value is written only on success, so a default the caller put there survives a missing key or
// value.
bool RegistryPrefs::ReadDword(const char* name, uint32_t& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  // size goes in as the buffer's capacity, 4 bytes, and comes back as the stored length.
  DWORD type = 0, data = 0, size = sizeof(data);
  std::wstring wideName(name, name + strlen(name));  // value names are ASCII
  LSTATUS rc = RegQueryValueExW(key, wideName.c_str(), nullptr, &type,
                                reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  // A value of another type or size counts as absent.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(DWORD)) return false;
  value = data;
  return true;
}

void RegistryPrefs::WriteDwords(const std::vector<std::pair<const char*, uint32_t>>& values) {
  HKEY key = nullptr;
  // Creates the key on first use and opens it afterwards.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (const auto& [name, value] : values) {
    std::wstring wideName(name, name + strlen(name));
    DWORD data = value;
    RegSetValueExW(key, wideName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                   sizeof(data));
  }
  RegCloseKey(key);
}

}  // namespace WebView2ToolHost
