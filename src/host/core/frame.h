#pragma once
// The frame band around the web view and the splash animation, as arithmetic.
#include <cstdint>

namespace WebView2ToolHost {

constexpr int32_t kBandWidth = 6;
// The band around the web view: none while maximised, where the web view fills the window.
constexpr int32_t BandWidth(bool maximized) { return maximized ? 0 : kBandWidth; }
constexpr int32_t kSplashWidth = 440;
constexpr int32_t kSplashHeight = 196;

enum class HitCode { Client, Left, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

// Client coordinates (x, y) in a client area of w x h.
HitCode HitTest(int32_t x, int32_t y, int32_t w, int32_t h, bool maximized);

struct SplashBar {
  int32_t left = 0, right = 0;                    // moving bar; empty when right <= left
  int32_t highlightLeft = 0, highlightRight = 0;  // empty when right <= left
};
SplashBar SplashBarAt(uint64_t tickMs, int32_t width);

}  // namespace WebView2ToolHost
