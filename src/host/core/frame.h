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

// Top-left corner of the splash, centred on the main window's rectangle.
struct SplashOrigin {
  int32_t x = 0, y = 0;
};
SplashOrigin SplashPosition(int32_t left, int32_t top, int32_t right, int32_t bottom);

// What the splash paints, in its client pixels (colours 0xRRGGBB).
inline constexpr uint32_t kSplashBackground = 0x17191E;
inline constexpr uint32_t kSplashAccent = 0x4C8DFF;     // top edge and the moving bar
inline constexpr uint32_t kSplashHighlight = 0x9CC0FF;  // inside the moving bar
inline constexpr uint32_t kSplashTrack = 0x2C3038;
inline constexpr uint32_t kSplashBorder = 0x30353F;
inline constexpr int32_t kSplashAccentHeight = 3;
inline constexpr int32_t kSplashIconX = 30, kSplashIconY = 34, kSplashIconSize = 48;
inline constexpr char16_t kSplashSubtitle[] = u"正在启动，请稍候…";

// One line of splash text: single line, vertically centred in its box, ellipsised.
struct SplashLine {
  int32_t left, top, right, bottom;
  int32_t pixelHeight;
  int32_t weight;  // 600 semibold, 400 normal
  uint32_t color;
};
// The title (windowTitle, or displayName) and the subtitle, for a splash w pixels wide.
SplashLine SplashTitleLine(int32_t w);
SplashLine SplashSubtitleLine(int32_t w);
// The progress track, from the bottom edge of a w x h splash; the moving bar shares its rows.
struct SplashTrack {
  int32_t left, top, right, bottom;
};
SplashTrack SplashTrackRect(int32_t w, int32_t h);

struct SplashBar {
  int32_t left = 0, right = 0;                    // moving bar; empty when right <= left
  int32_t highlightLeft = 0, highlightRight = 0;  // empty when right <= left
};
SplashBar SplashBarAt(uint64_t tickMs, int32_t width);

}  // namespace WebView2ToolHost
