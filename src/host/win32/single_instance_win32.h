#pragma once
// One running instance per tool: a named mutex marks it, and a second start hands its launch
// arguments to the first instance's main window with WM_COPYDATA.
#include "host/win32/win32_api.h"

#include <string_view>

namespace WebView2ToolHost {

struct Win32GateResult {
  bool handedOver = false;
  // Open, unowned, until the process ends; null when this instance holds no mutex.
  HANDLE mutex = nullptr;
};

// "Local\Corvela.Single." + tool name.
std::wstring SingleInstanceMutexName(std::u16string_view toolName);

Win32GateResult RunSingleInstanceGate(std::u16string_view toolName, std::u16string_view className,
                                      std::u16string_view commandLine);

// Sends the activation record to a window; the outcome is not looked at.
void SendActivation(HWND window, std::u16string_view commandLine);

}  // namespace WebView2ToolHost
