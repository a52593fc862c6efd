/*
 * Restores and saves window geometry and zoom through a PrefsStore. At start, InitialWindowRect
 * reads the switches and the saved values, rebuilds a rectangle from whichever of position and
 * size may be used, and has FitToWorkArea correct it for the monitors now present.
 * SaveWindowPlacement writes the same value names back, and the zoom functions keep their own
 * value in permille. Nothing is cached between calls, and sums that could leave 32 bits are done
 * in 64 bits.
 */
#include "host/core/prefs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace WebView2ToolHost {

namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp(v, kMin32, kMax32)); }

// Saved values come from a file the user can edit. A rectangle whose far edge would leave the
// 32-bit range keeps its size and moves its position to the range's end: it stays off-screen.
Rect RectAt(int32_t x, int32_t y, int32_t w, int32_t h) {
  auto place = [](int32_t at, int32_t size) {
    // Bounding the near edge by the size keeps the additions below from overflowing: with size 800
    // the largest start is 2147483647 - 800 = 2147482847. A negative size raises the lower bound
    // instead.
    return Clamp32(std::clamp<int64_t>(at, kMin32 - std::min<int64_t>(size, 0),
                                       kMax32 - std::max<int64_t>(size, 0)));
  };
  x = place(x, w);
  y = place(y, h);
  return {x, y, x + w, y + h};
}

// Default size centred on the primary screen, as the first start places the window.
Rect CenteredOnPrimary(int32_t w, int32_t h, const MonitorList& monitors) {
  Rect screen = PrimaryScreen(monitors);
  // A window larger than the screen gets a negative offset: width 2000 on a 1920 screen at 0
  // starts at -40.
  int32_t x = Clamp32(screen.left + (int64_t{screen.Width()} - w) / 2);
  int32_t y = Clamp32(screen.top + (int64_t{screen.Height()} - h) / 2);
  return RectAt(x, y, w, h);
}

int64_t Overlap(const Rect& a, const Rect& b) {
  // Rectangles that are apart give a negative extent, and touching ones zero; both count as no
  // overlap.
  int64_t w = static_cast<int64_t>(std::min(a.right, b.right)) - std::max(a.left, b.left);
  int64_t h = static_cast<int64_t>(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

int64_t Distance(const Rect& a, const Rect& b) {
  // The gap along an axis is 0 where the ranges meet or overlap. Gaps of 30 and 40 give 900 + 1600
  // = 2500; the square is enough for comparing.
  int64_t dx = std::max<int64_t>({0, static_cast<int64_t>(b.left) - a.right,
                                  static_cast<int64_t>(a.left) - b.right});
  int64_t dy = std::max<int64_t>({0, static_cast<int64_t>(b.top) - a.bottom,
                                  static_cast<int64_t>(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

}  // namespace

WindowPrefs LoadWindowPrefs(PrefsStore& store) {
  WindowPrefs prefs;
  uint32_t v;
  // Only a stored 0 switches saving off; an absent value keeps the default of true.
  if (store.ReadDword("SaveWinSize", v) && v == 0) prefs.saveSize = false;
  if (store.ReadDword("SaveWinPos", v) && v == 0) prefs.savePos = false;
  return prefs;
}

std::optional<SavedPlacement> LoadSavedPlacement(PrefsStore& store) {
  SavedPlacement p;
  uint32_t x, y, w, h, max;
  p.positionValid = store.ReadDword("WinX", x) && store.ReadDword("WinY", y);
  // Position and size each need both halves, and a zero size counts as absent. The maximised flag
  // alone does not make a placement.
  p.sizeValid = store.ReadDword("WinW", w) && store.ReadDword("WinH", h) && w != 0 && h != 0;
  p.maximised = store.ReadDword("WinMax", max) && max != 0;
  if (!p.positionValid && !p.sizeValid) return std::nullopt;
  if (p.positionValid) {
    // Coordinates are stored as unsigned bits, so 4294967196 reads back as -100, left of or above
    // the primary origin.
    p.x = static_cast<int32_t>(x);
    p.y = static_cast<int32_t>(y);
  }
  if (p.sizeValid) {
    p.width = static_cast<int32_t>(w);
    p.height = static_cast<int32_t>(h);
  }
  return p;
}

int NearestMonitor(const Rect& r, const MonitorList& monitors) {
  int best = -1;
  int64_t bestOverlap = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t o = Overlap(r, monitors[i].bounds);
    // The strict comparison lets the first monitor win a tie and leaves best at -1 when nothing
    // overlaps, which leads to the distance pass.
    if (o > bestOverlap) {
      bestOverlap = o;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t d = Distance(r, monitors[i].bounds);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

Rect PrimaryScreen(const MonitorList& monitors) {
  for (const MonitorInfo& m : monitors) {
    if (m.primary) return m.bounds;
  }
  return monitors.empty() ? Rect{} : monitors.front().bounds;
}

Rect FitToWorkArea(const Rect& r, int32_t dw, int32_t dh, int32_t mw, int32_t mh,
                   const MonitorList& monitors) {
  int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  bool reset = false;
  // One unusable dimension replaces both, so a saved width is never paired with a default height.
  // Negative saved sizes end here too.
  if (w <= 0 || h <= 0 || w < mw || h < mh) {
    w = dw;
    h = dh;
    reset = true;
  }
  int index = NearestMonitor(r, monitors);
  if (index < 0) {
    Rect base = reset ? CenteredOnPrimary(Clamp32(w), Clamp32(h), monitors) : r;
    return RectAt(base.left, base.top, Clamp32(w), Clamp32(h));
  }
  const Rect& work = monitors[static_cast<size_t>(index)].workArea;
  int32_t ww = work.Width(), wh = work.Height();
  int32_t fw = static_cast<int32_t>(std::min<int64_t>(w, ww));
  int32_t fh = static_cast<int32_t>(std::min<int64_t>(h, wh));
  // At least 80 by 40 units, or the whole window if smaller, must stay inside the work area. For a
  // work area of 0 to 1920 and width 800, a left edge from -720 to 1840 is kept.
  int32_t mx = std::min(fw, 80), my = std::min(fh, 40);
  int32_t left = r.left, top = r.top;
  bool offScreen = int64_t{left} + fw < int64_t{work.left} + mx || left > work.right - mx ||
                   int64_t{top} + fh < int64_t{work.top} + my || top > work.bottom - my;
  // A window cut down to the work area is centred as well, since its old corner belonged to the
  // larger size.
  if (reset || w > ww || h > wh || offScreen) {
    left = work.left + (ww - fw) / 2;
    top = work.top + (wh - fh) / 2;
  }
  return {left, top, left + fw, top + fh};
}

InitialPlacement InitialWindowRect(const HostConfig& config, PrefsStore& store,
                                   const MonitorList& monitors) {
  int32_t dw = config.defaultWidth < 1 ? kDefaultWidth : config.defaultWidth;
  int32_t dh = config.defaultHeight < 1 ? kDefaultHeight : config.defaultHeight;
  int32_t mw = config.minWidth <= 0 ? kMinWidth : config.minWidth;
  int32_t mh = config.minHeight <= 0 ? kMinHeight : config.minHeight;
  InitialPlacement result;
  result.rect = CenteredOnPrimary(dw, dh, monitors);
  result.prefs = LoadWindowPrefs(store);
  std::optional<SavedPlacement> saved = LoadSavedPlacement(store);
  // Without usable saved values the centred default is returned as it is, without passing through
  // FitToWorkArea.
  if (!saved) return result;
  bool usePos = result.prefs.savePos && saved->positionValid;
  bool useSize = result.prefs.saveSize && saved->sizeValid;
  if (!usePos && !useSize) return result;
  int32_t w = useSize ? saved->width : dw;
  int32_t h = useSize ? saved->height : dh;
  Rect r = usePos ? RectAt(saved->x, saved->y, w, h) : CenteredOnPrimary(w, h, monitors);
  result.rect = FitToWorkArea(r, dw, dh, mw, mh, monitors);
  // The maximised state belongs to the size: it is ignored when size saving is off or the saved
  // size is invalid.
  result.restoreMaximized = useSize && saved->maximised;
  return result;
}

void SaveWindowPlacement(PrefsStore& store, const WindowPrefs& prefs,
                         const WindowPlacement& placement) {
  if (!prefs.saveSize && !prefs.savePos) return;
  const Rect& n = placement.normal;
  // An empty rectangle writes nothing, so the earlier saved values stay.
  if (n.left >= n.right || n.top >= n.bottom) return;
  std::vector<std::pair<const char*, uint32_t>> values;
  if (prefs.savePos) {
    values.emplace_back("WinX", static_cast<uint32_t>(n.left));
    values.emplace_back("WinY", static_cast<uint32_t>(n.top));
  }
  if (prefs.saveSize) {
    // A window minimised from the maximised state is remembered as maximised.
    bool max = placement.maximized || (placement.minimized && placement.restoreToMaximized);
    values.emplace_back("WinW", static_cast<uint32_t>(n.Width()));
    values.emplace_back("WinH", static_cast<uint32_t>(n.Height()));
    values.emplace_back("WinMax", max ? 1u : 0u);
  }
  store.WriteDwords(values);
}

std::optional<uint32_t> LoadZoom(PrefsStore& store) {
  uint32_t v;
  if (!store.ReadDword("ZoomPermille", v)) return std::nullopt;
  return std::clamp<uint32_t>(v, 250, 5000);
}

uint32_t ZoomPermilleOf(double factor) {
  // Adding 0.5 makes the later truncation round to nearest: 1.2346 becomes 1235.1, then 1235.
  double permille = factor * 1000.0 + 0.5;
  // NaN and negatives clamp low, huge values high, without an out-of-range conversion.
  if (!(permille >= 250.0)) return 250;
  if (permille >= 5000.0) return 5000;
  return static_cast<uint32_t>(permille);
}

void SaveZoom(PrefsStore& store, double factor) {
  store.WriteDwords({{"ZoomPermille", ZoomPermilleOf(factor)}});
}

}  // namespace WebView2ToolHost
