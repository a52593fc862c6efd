/*
 * Turns a page's pick message into the request a file dialog is opened with. ReadPickRequest takes
 * the fields from the JSON and settles the mode first, since defaultName is read only for saving.
 * ParseFilter builds the filter list, which is never empty because the all-files entry closes it.
 */
#include "host/core/file_picker.h"

#include "host/core/json_fields.h"

namespace WebView2ToolHost {

namespace {

constexpr char16_t kAllFilesName[] = u"所有文件 (*.*)";
constexpr char16_t kAllFilesPattern[] = u"*.*";

}  // namespace

FilterSpecList ParseFilter(std::u16string_view filter) {
  FilterSpecList list;
  if (filter.find(u'|') != std::u16string_view::npos) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
      size_t bar = filter.find(u'|', start);
      if (bar == std::u16string_view::npos) {
        parts.push_back(filter.substr(start));
        break;
      }
      parts.push_back(filter.substr(start, bar - start));
      start = bar + 1;
    }
    // Parts pair up as name and pattern; a last part without a partner is dropped, so "A|*.a|B"
    // yields only A. An empty pattern skips its pair, while an empty name shows the pattern
    // instead.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      std::u16string_view name = parts[i], pattern = parts[i + 1];
      if (pattern.empty()) continue;
      list.emplace_back(name.empty() ? pattern : name, pattern);
    }
  } else if (!filter.empty()) {
    list.emplace_back(u"匹配的文件 (" + std::u16string(filter) + u")", std::u16string(filter));
  }
  // Always offered, even when the page lists all files itself.
  list.emplace_back(kAllFilesName, kAllFilesPattern);
  return list;
}

PickMode PickModeOf(std::u16string_view mode, std::u16string_view kind) {
  // Any non-empty mode overrides kind: "open" with kind "folder" still picks a file.
  if (mode.empty()) return kind == u"folder" ? PickMode::Folder : PickMode::Open;
  if (mode == u"save") return PickMode::Save;
  if (mode == u"folder") return PickMode::Folder;
  if (mode == u"multi") return PickMode::Multi;
  return PickMode::Open;
}

FileDialogRequest ReadPickRequest(std::u16string_view message) {
  FileDialogRequest request;
  request.mode = PickModeOf(JsonGetString(message, u"mode"), JsonGetString(message, u"kind"));
  request.filters = ParseFilter(JsonGetString(message, u"filter"));
  request.title = JsonGetString(message, u"title");
  if (request.mode == PickMode::Save) request.defaultName = JsonGetString(message, u"defaultName");
  return request;
}

}  // namespace WebView2ToolHost
