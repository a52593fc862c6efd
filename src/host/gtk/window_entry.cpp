// The window program's entry into the GTK backend.
#include <gtk/gtk.h>

#include <cstdio>

#include "host/core/host_engine.h"
#include "host/posix/key_file_prefs.h"
#include "host/core/window_program.h"
#include "host/gtk/gtk_host.h"

namespace WebView2ToolHost {

int RunWindowProgram(const HostConfig& config, const char16_t* toolName, InstanceGate gate) {
  try {
    // Before GTK and its threads start, and inherited by the web processes: a plain page gains
    // nothing from GPU buffers, and CPU painting reaches the first frame sooner with less memory.
    // A user's own setting wins, and programs the page opens do not inherit ours.
    SetForWebProcesses("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    SetForWebProcesses("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
    WatchEndSignals();
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fputs(kNoDisplayText, stderr);
      return 1;
    }
    std::u16string name = toolName && *toolName ? toolName : u"WebView2Tool";
    // Both live until the process ends, like the host object.
    static KeyFilePrefs* prefs = new KeyFilePrefs(PrefsFilePath(name));
    static HostEngine* engine = new HostEngine(config, std::move(name), prefs);
    static GtkHost* host = new GtkHost(*engine, std::move(gate));
    return engine->Run(*host);
  } catch (...) {
    return 1;
  }
}

}  // namespace WebView2ToolHost
