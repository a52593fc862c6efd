#include "host/win32/win32_api.h"

#include <ole2.h>
#include <shlwapi.h>

#include "host/core/host_config.h"
#include "host/core/host_engine.h"
#include "host/core/names.h"
#include "host/win32/registry_prefs.h"
#include "host/win32/single_instance_win32.h"
#include "host/win32/wide.h"
#include "host/win32/win32_host.h"

namespace WebView2ToolHost {

namespace {

// The executable's file name without its extension, read as Windows names it.
std::u16string ToolNameWin32() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ToolNameFromFileName(u"");
  return ToolNameFromFileName(U16(PathFindFileNameW(path)));
}

void MakeDpiAware() {
  // Looked up at run time: systems before Windows 10 1703 lack the call.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  auto set = user ? reinterpret_cast<SetContext>(reinterpret_cast<void*>(
                        GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                  : nullptr;
  if (set) set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)));  // per monitor, version 2
}

}  // namespace

int RunToolHost(const HostConfig& config) {
  MakeDpiAware();
  bool ole = SUCCEEDED(OleInitialize(nullptr));
  std::u16string toolName = ToolNameWin32();
  int result = 0;
  InstanceGate gate;
  if (config.singleInstance) {
    gate = RunSingleInstanceGate(toolName, WindowClassName(config, toolName),
                                 config.commandLine ? config.commandLine : u"");
  }
  if (!gate.HandedOver()) {
    try {
      // They live until the process ends, as the window classes do.
      auto* prefs = new RegistryPrefs(toolName);
      auto* engine = new HostEngine(config, toolName, prefs);
      auto* host = new Win32Host(*engine, config, std::move(gate));
      result = engine->Run(*host);
    } catch (...) {
      result = 1;
    }
  }
  if (ole) OleUninitialize();
  return result;
}

}  // namespace WebView2ToolHost
