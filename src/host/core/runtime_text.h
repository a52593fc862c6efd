#pragma once
// The runtime-missing message, per web engine. Header only: the window program's first stage,
// which links no host code, shows it too.
namespace WebView2ToolHost {

inline constexpr char16_t kRuntimeMissingText[] =
    u"未检测到 WebView2 运行时。\n请安装 Microsoft Edge WebView2 Runtime 后重试。";
inline constexpr char16_t kRuntimeMissingTextWebKitGtk[] =
    u"未检测到 WebKitGTK 4.1 运行时。\n请安装 WebKitGTK 4.1（libwebkit2gtk-4.1）后重试。";

}  // namespace WebView2ToolHost
