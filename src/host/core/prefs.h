#pragma once
// Window geometry and zoom remembered per tool, and the arithmetic that places the first window.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "host/core/host_config.h"

namespace WebView2ToolHost {

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct MonitorInfo {
  Rect bounds;
  Rect workArea;
  bool primary = false;
};
using MonitorList = std::vector<MonitorInfo>;

// 32-bit named values of the tool's preferences key. A read fails for an absent or invalid value.
class PrefsStore {
 public:
  virtual ~PrefsStore() = default;
  virtual bool ReadDword(const char* name, uint32_t& value) = 0;
  // Creates the key when needed and writes every value at once; failures are silent.
  virtual void WriteDwords(const std::vector<std::pair<const char*, uint32_t>>& values) = 0;
};

struct WindowPrefs {
  bool saveSize = true;
  bool savePos = true;
};

struct SavedPlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool positionValid = false;
  bool sizeValid = false;
  bool maximised = false;
};

struct InitialPlacement {
  Rect rect;
  bool restoreMaximized = false;
  WindowPrefs prefs;
};

// What the platform reads back from its window for saving.
struct WindowPlacement {
  Rect normal;  // the restored rectangle, also while maximised or minimised
  bool maximized = false;
  bool minimized = false;
  bool restoreToMaximized = false;
};

WindowPrefs LoadWindowPrefs(PrefsStore& store);
std::optional<SavedPlacement> LoadSavedPlacement(PrefsStore& store);

// Index of the monitor nearest to r (largest overlap, else smallest distance); -1 without monitors.
int NearestMonitor(const Rect& r, const MonitorList& monitors);
// The primary monitor's bounds; an empty rectangle at the origin without monitors.
Rect PrimaryScreen(const MonitorList& monitors);

Rect FitToWorkArea(const Rect& r, int32_t dw, int32_t dh, int32_t mw, int32_t mh,
                   const MonitorList& monitors);
InitialPlacement InitialWindowRect(const HostConfig& config, PrefsStore& store,
                                   const MonitorList& monitors);

void SaveWindowPlacement(PrefsStore& store, const WindowPrefs& prefs,
                         const WindowPlacement& placement);

// Saved zoom in permille, clamped to 250..5000; nothing when absent.
std::optional<uint32_t> LoadZoom(PrefsStore& store);
uint32_t ZoomPermilleOf(double factor);
void SaveZoom(PrefsStore& store, double factor);

}  // namespace WebView2ToolHost
