#pragma once
// The tool's preferences key in the registry: HKEY_CURRENT_USER\Software\Halvorn\<tool>, with
// the value names of the Linux key file. Every read and write opens the key anew.
#include <string>

#include "host/core/prefs.h"

namespace WebView2ToolHost {

class RegistryPrefs : public PrefsStore {
 public:
  explicit RegistryPrefs(std::u16string_view toolName);
  bool ReadDword(const char* name, uint32_t& value) override;
  void WriteDwords(const std::vector<std::pair<const char*, uint32_t>>& values) override;
  const std::wstring& KeyPath() const { return keyPath_; }

 private:
  std::wstring keyPath_;
};

// "Software\Halvorn\" + tool name.
std::wstring PrefsKeyPath(std::u16string_view toolName);

}  // namespace WebView2ToolHost
