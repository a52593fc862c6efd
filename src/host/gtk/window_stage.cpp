// The window program's first stage. It links nothing of GTK or WebKit: it loads WebKitGTK and
// then the window module beside it, so that a system without WebKitGTK gets the runtime-missing
// message (on standard error, and in a GTK dialog when GTK itself loads) and the run ends with 0,
// instead of the loader's message and 127.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "host/core/runtime_text.h"
#include "platform/folders.h"
#include "text/utf8.h"

namespace {

constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";
constexpr const char* kGtkLibrary = "libgtk-3.so.0";
// The window program proper, beside this stage, and its entry point.
constexpr const char* kWindowModule = "quenlar-window-gtk.so";
constexpr const char* kWindowEntry = "QuenlarWindowMain";

template <typename F>
F Symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

// GTK's values of GtkMessageType and GtkButtonsType.
constexpr int kGtkMessageError = 3;
constexpr int kGtkButtonsOk = 1;

// The message on standard error and, when GTK loads and a display is there, in a dialog: a
// window run started from a menu has no terminal to show it.
void ReportError(const char* caption, const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  void* gtk = dlopen(kGtkLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!gtk) return;
  auto init = Symbol<int (*)(int*, char***)>(gtk, "gtk_init_check");
  auto dialogNew = Symbol<void* (*)(void*, int, int, int, const char*, ...)>(gtk, "gtk_message_dialog_new");
  auto setTitle = Symbol<void (*)(void*, const char*)>(gtk, "gtk_window_set_title");
  auto run = Symbol<int (*)(void*)>(gtk, "gtk_dialog_run");
  auto destroy = Symbol<void (*)(void*)>(gtk, "gtk_widget_destroy");
  if (!init || !dialogNew || !setTitle || !run || !destroy || !init(nullptr, nullptr)) return;
  void* dialog = dialogNew(nullptr, 0, kGtkMessageError, kGtkButtonsOk, "%s", text.c_str());
  if (!dialog) return;
  setTitle(dialog, caption);
  run(dialog);
  destroy(dialog);
}

// What a window run whose module cannot be loaded says, with the loader's reason after it.
constexpr const char* kModuleMissingText = "无法加载窗口模块，窗口无法打开。请重新安装本程序。";

}  // namespace

namespace {

// The executable holds the end signals for the window (see window_program.h); a stage that ends
// without reaching the window lets them act again.
void ReleaseEndSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // The tool name is the second argument (see window_program.h).
  const char* caption = argc > 2 && argv[2][0] ? argv[2] : "WebView2Tool";
  // Loaded here, once; the module below finds it already in place.
  if (!dlopen(kWebKitLibrary, RTLD_NOW | RTLD_GLOBAL)) {
    ReleaseEndSignals();
    ReportError(caption, text::Utf16ToUtf8(WebView2ToolHost::kRuntimeMissingTextWebKitGtk));
    return 0;
  }
  std::string path = platform::ExecutablePath();
  size_t slash = path.rfind('/');
  std::string module = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
                       "/" + kWindowModule;
  void* window = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto entry = window ? Symbol<int (*)(int, char**)>(window, kWindowEntry) : nullptr;
  if (!entry) {
    ReleaseEndSignals();
    const char* reason = dlerror();
    ReportError(caption, std::string(kModuleMissingText) + "\n" + (reason ? reason : module));
    return 1;
  }
  return entry(argc, argv);
}
