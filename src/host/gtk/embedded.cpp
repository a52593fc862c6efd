/*
 * Turns resource numbers into file names and finds those by a linear scan of the embedded table;
 * an unknown number gives an empty view.
 */
#include "host/gtk/embedded.h"

namespace WebView2ToolHost {

std::string_view EmbeddedBytes(std::string_view name) {
  for (const EmbeddedFile* f = kEmbeddedFiles; f->name; ++f) {
    // The view borrows the table's bytes, and the stored size lets binary data contain zeros.
    if (name == f->name) return {reinterpret_cast<const char*>(f->data), f->size};
  }
  return {};
}

std::string_view RawDataResource(int number) {
  switch (number) {
    case 100: return EmbeddedBytes("index.html");
    case 2: return EmbeddedBytes("icon.ico");
    default: return {};
  }
}

std::string_view IconResource(int number) {
  return number == 1 ? EmbeddedBytes("icon.ico") : std::string_view();
}

}  // namespace WebView2ToolHost
