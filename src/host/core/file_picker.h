#pragma once
// The page's file pickers: the filter string, the dialog mode and the one reply. The dialog
// itself is the backend's. UI thread only.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WebView2ToolHost {

enum class PickMode { Open, Save, Folder, Multi };

// (display name, pattern) pairs in dialog order; a pattern may hold several globs split by ";".
using FilterSpecList = std::vector<std::pair<std::u16string, std::u16string>>;

FilterSpecList ParseFilter(std::u16string_view filter);
// mode when given (exact words), else kind "folder" picks folders; anything else opens one file.
PickMode PickModeOf(std::u16string_view mode, std::u16string_view kind);

struct FileDialogRequest {
  PickMode mode = PickMode::Open;
  FilterSpecList filters;
  std::u16string title;        // empty: the dialog's own
  std::u16string defaultName;  // save mode only
};

struct PickResult {
  bool cancel = true;
  std::vector<std::u16string> paths;
};

// The dialog request a "pick" message asks for.
FileDialogRequest ReadPickRequest(std::u16string_view message);

}  // namespace WebView2ToolHost
