#pragma once
// The WebView2 loader, looked up at run time beside the executable. Without it, or without its
// entry point, the web view cannot start and the host reports the runtime as missing.
#include <string>

#include "host/win32/webview2.h"

namespace WebView2ToolHost {

inline constexpr wchar_t kWebView2LoaderName[] = L"WebView2Loader.dll";

// The loader's CreateCoreWebView2EnvironmentWithOptions, or null. The library stays loaded for
// the life of the process.
wv2::CreateEnvironmentWithOptionsFn LoadWebView2Loader(const std::wstring& exeFolder);

}  // namespace WebView2ToolHost
