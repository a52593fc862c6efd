#pragma once
// The platform calls of the page's services on Windows: the common item dialog, clipboard text,
// ShellExecuteW for opening and the elevated relaunch, and the media host's files. UI thread only.
#include "host/win32/win32_api.h"

#include <functional>
#include <string>

#include "host/core/media.h"
#include "host/core/shell_requests.h"

namespace WebView2ToolHost {

// The file system as the media answers see it, with Windows paths.
class Win32MediaFiles final : public MediaFiles {
 public:
  std::string FullPath(std::string_view path) override;
  bool Stat(const std::string& path, bool& isDirectory, uint64_t& size) override;
  bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
                 std::string& bytes) override;
};

class Win32Services final : public ServicePlatform {
 public:
  // owner: the window dialogs and the clipboard belong to (null for none); mediaHost: the
  // virtual host the web view routes to the host.
  Win32Services(std::function<HWND()> owner, std::u16string mediaHost);

  PickResult ShowFileDialog(const FileDialogRequest& request) override;
  bool WriteClipboardText(std::u16string_view text) override;
  void ReadClipboardText(std::function<void(std::u16string)> done) override;
  bool OpenPath(const std::string& path) override;
  bool OpenUrl(const std::string& url) override;
  void RelaunchElevated(const std::vector<std::string>& args,
                        std::function<void(bool)> done) override;
  std::string MediaServerBase() override;
  MediaFiles& Files() override { return files_; }

 private:
  std::function<HWND()> owner_;
  std::u16string mediaHost_;
  Win32MediaFiles files_;
};

}  // namespace WebView2ToolHost
