// The window program's entry into the GTK backend.
#include <gtk/gtk.h>

#include "host/core/window_module.h"
#include "host/gtk/gtk_host.h"

namespace WebView2ToolHost {

int RunWindowProgram(const HostConfig& config, const char16_t* toolName, InstanceGate gate) {
  try {
    // Before GTK and its threads start, and inherited by the web processes: a plain page gains
    // nothing from GPU buffers, and CPU painting reaches the first frame sooner with less memory.
    // A user's own setting wins.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // No display means no window: the same answer as a window that cannot be created.
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    std::u16string name = toolName && *toolName ? toolName : u"WebView2Tool";
    static GtkHost* host = nullptr;  // lives until the process ends, like the host object
    host = new GtkHost(config, std::move(name), std::move(gate));
    return host->Run();
  } catch (...) {
    return 1;
  }
}

}  // namespace WebView2ToolHost
