#include "host/win32/win32_api.h"
#include "host/win32/webview2_loader.h"


namespace WebView2ToolHost {

wv2::CreateEnvironmentWithOptionsFn LoadWebView2Loader(const std::wstring& exeFolder) {
  if (exeFolder.empty()) return nullptr;
  // A full path: the loader must come from the program's own folder, never from the search path.
  std::wstring path = exeFolder + L"\\" + kWebView2LoaderName;
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return nullptr;
  auto entry = reinterpret_cast<wv2::CreateEnvironmentWithOptionsFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!entry) FreeLibrary(module);
  return entry;
}

}  // namespace WebView2ToolHost
