/*
 * Computes resize-band hits and splash geometry from plain integers, keeping no state between
 * calls. HitTest sorts a client point into an edge, a corner or the interior. The splash functions
 * place the window, its text and its track, and derive the moving bar from the tick alone.
 */
#include "host/core/frame.h"

#include <algorithm>

namespace WebView2ToolHost {

HitCode HitTest(int32_t x, int32_t y, int32_t w, int32_t h, bool maximized) {
  if (maximized) return HitCode::Client;
  const int32_t b = kBandWidth;
  if (y < b && x < b) return HitCode::TopLeft;
  if (y < b && x >= w - b) return HitCode::TopRight;
  // Corners go before plain edges, or Left and Right would swallow them.
  if (y >= h - b) {
    if (x < b) return HitCode::BottomLeft;
    if (x >= w - b) return HitCode::BottomRight;
    return HitCode::Bottom;
  }
  if (x < b) return HitCode::Left;
  if (x >= w - b) return HitCode::Right;
  if (y < b) return HitCode::Top;
  return HitCode::Client;
}

SplashOrigin SplashPosition(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Integer division truncating toward zero, as the window's own arithmetic does.
  return {left + (right - left - kSplashWidth) / 2, top + (bottom - top - kSplashHeight) / 2};
}

SplashLine SplashTitleLine(int32_t w) { return {96, 36, w - 24, 68, 21, 600, 0xF5F7FB}; }
SplashLine SplashSubtitleLine(int32_t w) { return {96, 72, w - 24, 98, 13, 400, 0xA6B0BF}; }
SplashTrack SplashTrackRect(int32_t w, int32_t h) { return {30, h - 28, w - 30, h - 24}; }

SplashBar SplashBarAt(uint64_t tickMs, int32_t width) {
  int64_t t = static_cast<int64_t>(tickMs % 1450);
  // At width 440, tick 725 gives p = 249: bar 161 to 279, highlight 202 to 238. At tick 0 both
  // clamp to empty.
  int64_t p = t * (width + 58) / 1450;
  SplashBar bar;
  bar.left = static_cast<int32_t>(std::max<int64_t>(30, p - 88));
  bar.right = static_cast<int32_t>(std::min<int64_t>(width - 30, p + 30));
  bar.highlightLeft = static_cast<int32_t>(std::max<int64_t>(30, p - 47));
  bar.highlightRight = static_cast<int32_t>(std::min<int64_t>(width - 30, p - 11));
  return bar;
}

}  // namespace WebView2ToolHost
