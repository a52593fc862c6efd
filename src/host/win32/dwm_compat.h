#pragma once
// DWM window attributes of newer Windows releases than the MinGW-w64 headers know. Older systems
// refuse them, which the host treats like any other failed attribute call.
#include <dwmapi.h>

namespace WebView2ToolHost::dwm {

inline constexpr DWORD kUseImmersiveDarkMode = 20;   // DWMWA_USE_IMMERSIVE_DARK_MODE
inline constexpr DWORD kWindowCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
inline constexpr DWORD kBorderColor = 34;             // DWMWA_BORDER_COLOR
inline constexpr DWORD kCornerRound = 2;              // DWMWCP_ROUND

template <class T>
inline HRESULT Set(HWND window, DWORD attribute, T value) {
  return DwmSetWindowAttribute(window, attribute, &value, sizeof(value));
}

}  // namespace WebView2ToolHost::dwm
