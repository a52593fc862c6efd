// Second starts and the system's requests to end, as the GTK main loop receives them.
#include <glib-unix.h>

#include <csignal>

#include "host/core/window_program.h"
#include "host/gtk/gtk_host.h"

namespace WebView2ToolHost {

void GtkHost::WatchActivations() {
  if (!gate_.held()) return;
  activations_ = std::make_unique<ActivationListener>(
      gate_.Release(), [this](std::function<void()> task) { PostTask(std::move(task)); },
      [this](uint32_t tag, std::string_view data) {
        return engine_.OnActivate(tag, data.data(), data.size());
      });
  activations_->Start();
}

namespace {

// The host the end signals go to once it watches them; a signal before that waits for it.
GtkHost* gSignalTarget = nullptr;
bool gSignalPending = false;
guint gSignalWatches[3] = {};

}  // namespace

void WatchEndSignals() {
  if (gSignalWatches[0]) return;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) {
    // Dispatched only while the main loop runs, that is once the host watches them.
    gSignalWatches[i] = g_unix_signal_add(signals[i], [](gpointer) -> gboolean {
      if (gSignalTarget) gSignalTarget->OnEndSignal();
      else gSignalPending = true;
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  // Those that arrived while the window started, held since, reach the watch now.
  ReleaseEndSignals();
}

void StopWatchingEndSignals() {
  gSignalTarget = nullptr;
  for (guint& watch : gSignalWatches) {
    if (watch) g_source_remove(watch);
    watch = 0;
  }
}

void GtkHost::OnEndSignal() {
  Trace("terminate");
  engine_.OnTerminate();
}

void GtkHost::WatchTermination() {
  // Each one closes the window through the close sequence, so geometry is saved and the run
  // ends with 0.
  WatchEndSignals();
  gSignalTarget = this;
  if (gSignalPending) {
    gSignalPending = false;
    PostTask([this] { OnEndSignal(); });
  }
}

}  // namespace WebView2ToolHost
