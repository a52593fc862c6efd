#pragma once
// The per-tool preferences key as a small key file: "Name=value" lines under one group, each
// value a decimal 32-bit number. Every read and write opens the file anew, like a registry key.
#include <string>

#include "host/core/prefs.h"

namespace WebView2ToolHost {

class KeyFilePrefs : public PrefsStore {
 public:
  explicit KeyFilePrefs(std::string path) : path_(std::move(path)) {}
  bool ReadDword(const char* name, uint32_t& value) override;
  void WriteDwords(const std::vector<std::pair<const char*, uint32_t>>& values) override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// $XDG_CONFIG_HOME/Halvorn/<tool>.ini
std::string PrefsFilePath(std::u16string_view toolName);

// A value as the key file holds it: a signed or unsigned 32-bit decimal number, nothing else.
bool ParseDword(std::string_view text, uint32_t& value);

}  // namespace WebView2ToolHost
