#include "host/win32/win32_api.h"
#include "host/win32/single_instance_win32.h"

#include <string>

#include "host/core/host_messages.h"
#include "host/core/names.h"
#include "host/win32/wide.h"

namespace WebView2ToolHost {

std::wstring SingleInstanceMutexName(std::u16string_view toolName) {
  return L"Local\\" + Wide(SingleInstanceName(toolName));
}

void SendActivation(HWND window, std::u16string_view commandLine) {
  std::u16string text(commandLine);  // the terminating NUL travels with it
  COPYDATASTRUCT record{};
  record.dwData = ActivationTag;
  record.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  record.lpData = text.data();
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record), SMTO_ABORTIFHUNG,
                      2000, &result);
}

Win32GateResult RunSingleInstanceGate(std::u16string_view toolName, std::u16string_view className,
                                      std::u16string_view commandLine) {
  Win32GateResult result;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, SingleInstanceMutexName(toolName).c_str());
  if (!mutex) return result;  // run as a normal instance
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    result.mutex = mutex;
    return result;
  }
  HWND window = FindWindowW(Wide(className).c_str(), nullptr);
  if (!window) {
    // The first instance has no window yet: this start runs on its own, without the mutex.
    CloseHandle(mutex);
    return result;
  }
  SendActivation(window, commandLine);
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  CloseHandle(mutex);
  result.handedOver = true;
  return result;
}

}  // namespace WebView2ToolHost
