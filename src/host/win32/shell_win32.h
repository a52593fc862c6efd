#pragma once
// The shell services of the window: file dialogs, clipboard text, shell open and the elevated
// relaunch, and dropped files. UI thread only; COM is initialised on it.
#include "host/win32/win32_api.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/core/file_picker.h"

namespace WebView2ToolHost {

// The common item dialog, modal to owner. Every failure ends as a cancel.
PickResult ShowFileDialog(HWND owner, const FileDialogRequest& request);

// Up to 10 attempts 10 ms apart to open the clipboard. Write: true when the text was set.
bool WriteClipboardText(HWND owner, std::u16string_view text);
// Read: the CF_UNICODETEXT text up to its first NUL; empty when there is none or the clipboard
// stays locked.
std::u16string ReadClipboardText(HWND owner);

// ShellExecuteW "open" on a path or address; true when the shell took it.
bool ShellOpen(HWND owner, std::u16string_view target);
// ShellExecuteW "runas" on the running executable; false also when the user declines.
bool RelaunchElevated(HWND owner, std::u16string_view parameters, std::u16string_view folder);

// The paths of a WM_DROPFILES drop, in drop order; releases the drop handle.
std::vector<std::u16string> TakeDroppedPaths(HDROP drop);

// The running executable's full path (a 260-character buffer, as the relaunch reads it).
std::u16string ExecutablePathW();

}  // namespace WebView2ToolHost
