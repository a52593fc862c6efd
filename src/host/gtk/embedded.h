#pragma once
// Files of the web folder, embedded into the window module at build time.
#include <cstddef>
#include <string_view>

namespace WebView2ToolHost {

struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};
// Ends with an entry whose name is null.
extern const EmbeddedFile kEmbeddedFiles[];

// Empty when the file is not embedded.
std::string_view EmbeddedBytes(std::string_view name);
// Resource numbers as the program knows them: raw data 100 the page, 2 the page icon; icon
// group 1 the window icon.
std::string_view RawDataResource(int number);
std::string_view IconResource(int number);

}  // namespace WebView2ToolHost
