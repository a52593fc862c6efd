#pragma once
// One running instance per tool: a named mutex marks it, and a second start hands its launch
// arguments to the first instance's main window with WM_COPYDATA.
#include "host/win32/win32_api.h"

#include <string>
#include <string_view>

#include "host/core/instance_gate.h"

namespace WebView2ToolHost {

struct InstanceGate::Held {
  HANDLE mutex = nullptr;  // open, unowned, until the process ends

  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (mutex) CloseHandle(mutex);
  }
};

// "Local\Corvela.Single." + tool name.
std::wstring SingleInstanceMutexName(std::u16string_view toolName);

// The gate with the main window's class name. Handed over when a window of the class exists and
// did not refuse the record (a window that does not answer in 2 s counts as having taken it).
InstanceGate RunSingleInstanceGate(std::u16string_view toolName, std::u16string_view className,
                                   std::u16string_view commandLine);

// Sends the activation record; false when the window answered that it did not take it.
bool SendActivation(HWND window, std::u16string_view commandLine);

}  // namespace WebView2ToolHost
