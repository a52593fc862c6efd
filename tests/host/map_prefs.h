#pragma once
// Preferences kept in a map, for host tests that need a store without a file.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/core/prefs.h"

namespace WebView2ToolHost {

class MapPrefs : public PrefsStore {
 public:
  std::map<std::string, uint32_t> values;
  int writes = 0;
  bool ReadDword(const char* name, uint32_t& value) override {
    auto it = values.find(name);
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  void WriteDwords(const std::vector<std::pair<const char*, uint32_t>>& list) override {
    ++writes;
    for (const auto& [name, v] : list) values[name] = v;
  }
};

}  // namespace WebView2ToolHost
