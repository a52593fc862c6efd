// The window program's entry into the GTK backend.
#include <gtk/gtk.h>

#include "host/core/window_module.h"
#include "host/gtk/gtk_host.h"

extern "C" __attribute__((visibility("default"))) int32_t quenlar_window_run(
    const QuenlarWindowArgs* args) {
  using namespace WebView2ToolHost;
  if (!args || args->abiVersion != QUENLAR_WINDOW_ABI_VERSION ||
      args->structSize < sizeof(QuenlarWindowArgs))
    return 1;
  try {
    // Before GTK and its threads start, and inherited by the web processes: a plain page gains
    // nothing from GPU buffers, and CPU painting reaches the first frame sooner with less memory.
    // A user's own setting wins.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    // No display means no window: the same answer as a window that cannot be created.
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    std::u16string toolName =
        args->toolName ? reinterpret_cast<const char16_t*>(args->toolName) : u"WebView2Tool";
    static GtkHost* host = nullptr;  // lives until the process ends, like the host object
    host = new GtkHost(FromWindowArgs(*args), std::move(toolName), args->listenFd);
    return host->Run();
  } catch (...) {
    return 1;  // nothing crosses the boundary
  }
}

namespace WebView2ToolHost {

int RunWindowProgram(const HostConfig& config, const char16_t* toolName, int listenFd) {
  QuenlarWindowArgs args = ToWindowArgs(config, toolName, listenFd);
  return quenlar_window_run(&args);
}

}  // namespace WebView2ToolHost
