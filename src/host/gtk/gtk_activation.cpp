// Second starts and the system's requests to end, as the GTK main loop receives them.
#include <glib-unix.h>

#include <csignal>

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

void GtkHost::WatchTermination() {
  // Each one closes the window through the close sequence, so geometry is saved and the run
  // ends with 0.
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int i = 0; i < 3; ++i) {
    signalWatches_[i] = g_unix_signal_add(signals[i], [](gpointer s) -> gboolean {
      auto* self = static_cast<GtkHost*>(s);
      self->Trace("terminate");
      self->engine_.OnTerminate();
      return G_SOURCE_CONTINUE;
    }, this);
  }
}

}  // namespace WebView2ToolHost
