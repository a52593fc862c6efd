#pragma once
// What the portable host logic asks of the window backend. UI thread only, except PostMessage.
#include <cstdint>
#include <string_view>

#include "host/core/prefs.h"

namespace WebView2ToolHost {

enum class ShowCommand { Show, Maximize, Restore, Minimize };

class HostPlatform {
 public:
  virtual ~HostPlatform() = default;

  virtual bool HasWindow() = 0;
  virtual bool HasWebView() = 0;
  virtual bool IsMaximized() = 0;
  virtual bool IsMinimized() = 0;

  virtual void SetTimer(int id, int32_t ms) = 0;
  virtual void KillTimer(int id) = 0;
  // Any thread: queues a host message for the UI thread (payload as for kMsgRunResult).
  virtual void PostMessage(uint32_t message, void* payload) = 0;

  virtual void DestroySplash() = 0;
  virtual void SetBorderColor(uint32_t colorref) = 0;  // paints the band anew
  virtual void Uncloak() = 0;                          // takes the cover off the web view
  virtual void ShowWindow(ShowCommand command) = 0;
  virtual void Activate() = 0;  // raise and focus
  virtual void BeginMove() = 0;
  virtual void DestroyWindow() = 0;  // ends the main loop
  virtual bool GetPlacement(WindowPlacement& placement) = 0;
  // Modal error box owned by the window; returns when dismissed.
  virtual void ShowError(std::u16string_view text, std::u16string_view caption) = 0;

  virtual void SetWebViewBackground(uint32_t colorref) = 0;
  virtual bool GetZoom(double& factor) = 0;
  virtual void PostPageJson(std::u16string_view json) = 0;
  virtual void PostPageString(std::u16string_view text) = 0;
  virtual void ExecuteScript(std::u16string_view script) = 0;
};

}  // namespace WebView2ToolHost
