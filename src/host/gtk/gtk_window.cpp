#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>

#include "host/core/frame.h"
#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/names.h"
#include "host/core/page.h"
#include "host/core/web_folder.h"
#include "host/gtk/embedded.h"
#include "host/gtk/gtk_host.h"
#include "platform/folders.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

std::string Utf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }
std::u16string Utf16(std::string_view text) { return text::Utf8ToUtf16Lenient(text); }

GdkRGBA RgbaOf(uint32_t c) {
  return GdkRGBA{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
}

namespace {

void SetSource(cairo_t* cr, uint32_t rgb) {  // 0xRRGGBB
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, uint32_t rgb, double l, double t, double r, double b) {
  if (r <= l || b <= t) return;
  SetSource(cr, rgb);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_fill(cr);
}

GdkPixbuf* LoadIcon(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

GdkWindowEdge EdgeOf(HitCode code) {
  switch (code) {
    case HitCode::Left: return GDK_WINDOW_EDGE_WEST;
    case HitCode::Right: return GDK_WINDOW_EDGE_EAST;
    case HitCode::Top: return GDK_WINDOW_EDGE_NORTH;
    case HitCode::Bottom: return GDK_WINDOW_EDGE_SOUTH;
    case HitCode::TopLeft: return GDK_WINDOW_EDGE_NORTH_WEST;
    case HitCode::TopRight: return GDK_WINDOW_EDGE_NORTH_EAST;
    case HitCode::BottomLeft: return GDK_WINDOW_EDGE_SOUTH_WEST;
    default: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

const char* CursorName(HitCode code) {
  switch (code) {
    case HitCode::Left: return "w-resize";
    case HitCode::Right: return "e-resize";
    case HitCode::Top: return "n-resize";
    case HitCode::Bottom: return "s-resize";
    case HitCode::TopLeft: return "nw-resize";
    case HitCode::TopRight: return "ne-resize";
    case HitCode::BottomLeft: return "sw-resize";
    case HitCode::BottomRight: return "se-resize";
    default: return "default";
  }
}

struct Posted {
  GtkHost* host;
  uint32_t message;
  void* payload;
};

struct TimerData {
  GtkHost* host;
  int id;
};

}  // namespace

GtkHost::GtkHost(const HostConfig& config, std::u16string toolName, InstanceGate gate)
    : prefs_(PrefsFilePath(toolName)), gate_(std::move(gate)) {
  InitToolHost(host_, config, std::move(toolName));
  host_.prefs = &prefs_;
  appHost_ = Utf8(config.appHost && *config.appHost ? config.appHost : kDefaultAppHost);
  bridge_ = std::string(EmbeddedBytes("bridge.js"));
  css_ = std::string(EmbeddedBytes("app.css"));
  const char* automation = g_getenv("QUENLAR_AUTOMATION");
  automation_ = automation && std::string_view(automation) == "1";
  if (const char* trace = g_getenv("QUENLAR_HOST_TRACE"); trace && *trace)
    traceFd_ = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void GtkHost::Trace(std::string_view event) {
  if (traceFd_ < 0) return;
  std::string line = std::to_string(g_get_real_time()) + " " + std::string(event) + "\n";
  (void)!write(traceFd_, line.data(), line.size());
}

GtkHost::~GtkHost() {
  if (traceFd_ >= 0) close(traceFd_);
  if (icon_) g_object_unref(icon_);
  if (cursor_) g_object_unref(cursor_);
}

int GtkHost::Run() {
  host_.exeFolder = ExecutableFolder();
  // Page assembly from the embedded page and icon.
  AssembledPage page = AssemblePage(RawDataResource(host_.config.pageResource),
                                    host_.config.pageIconResource > 0
                                        ? RawDataResource(host_.config.pageIconResource)
                                        : std::string_view(),
                                    host_.displayName, host_.config.cliName);
  host_.pageHtml = std::move(page.html);
  host_.windowTitle = std::move(page.title);
  host_.cliName = std::move(page.cliName);
  if (host_.config.extractPage && !host_.pageHtml.empty()) {
    host_.webFolder = WriteWebFolder(platform::UserDataFolder(), Utf8(host_.toolName),
                                     Utf8(host_.pageHtml), bridge_, css_);
  }
  // The window classes have no counterpart here; the main window's own creation decides.
  if (host_.config.iconResource > 0) icon_ = LoadIcon(IconResource(host_.config.iconResource));
  InitialPlacement placement = InitialWindowRect(host_.config, prefs_, Monitors());
  host_.saveSize = placement.prefs.saveSize;
  host_.savePos = placement.prefs.savePos;
  host_.restoreMaximized = placement.restoreMaximized;
  if (!CreateMainWindow(placement.rect)) return 1;
  Trace("window");

  RunnerConfig runnerConfig;
  runnerConfig.post = [this](RunResult* result) {
    PostMessage(kMsgRunResult, result);
    return true;
  };
  runnerConfig.exeFolder = Utf16(host_.exeFolder);
  runnerConfig.cliName = host_.cliName;
  runnerConfig.handler = host_.config.handler;
  runner_ = std::make_unique<Runner>(std::move(runnerConfig));
  host_.runner.run = [this](const RunRequest& r) {
    runner_->Run(r.id, r.args, r.lane, r.timeoutMs);
  };
  host_.runner.cancel = [this](const std::u16string& id) { runner_->Cancel(id); };
  host_.runner.closing = [this] { runner_->SetClosing(); };
  host_.runner.shutdown = [this] {
    runner_->SetClosing();
    runner_->Shutdown();
  };
  host_.runner.stop = [this] { runner_->StopWorker(); };
  host_.runner.deliver = [this](void* record, bool pageAlive) {
    std::unique_ptr<RunResult> result(static_cast<RunResult*>(record));
    if (result && pageAlive) PostPageJson(RunResultMessage(result->id, result->code, result->out));
  };
  // Without the worker, control-lane requests wait until the close sequence answers them.
  runner_->Start();

  ListenForActivations();
  // Before the loop runs: the web process then starts while the window and splash first paint.
  CreateWebView();
  gtk_main();
  Trace("loop-ended");

  if (activations_) activations_->Stop();
  if (host_.runner.stop) host_.runner.stop();
  if (saveTimer_) g_source_remove(saveTimer_);
  webView_ = nullptr;  // went with the window
  if (context_) g_object_unref(context_);
  context_ = nullptr;
  return 0;
}

MonitorList GtkHost::Monitors() const {
  MonitorList list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    list.push_back({{g.x, g.y, g.x + g.width, g.y + g.height},
                    {w.x, w.y, w.x + w.width, w.y + w.height},
                    primary ? m == primary : i == 0});
  }
  return list;
}

bool GtkHost::CreateMainWindow(const Rect& rect) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return false;
  std::string title = Utf8(host_.windowTitle);
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  // The class name becomes the window's role, where a window manager can match it.
  gtk_window_set_role(GTK_WINDOW(window_), Utf8(host_.className).c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_widget_set_app_paintable(window_, TRUE);
  if (icon_) gtk_window_set_icon(GTK_WINDOW(window_), icon_);
  GdkGeometry hints{};
  hints.min_width = host_.config.minWidth > 0 ? host_.config.minWidth : 720;
  hints.min_height = host_.config.minHeight > 0 ? host_.config.minHeight : 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(GTK_WINDOW(window_), rect.Width(), rect.Height());
  gtk_window_move(GTK_WINDOW(window_), rect.left, rect.top);
  normal_ = rect;
  gtk_container_set_border_width(GTK_CONTAINER(window_), kBandWidth);
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_STRUCTURE_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(OnWindowDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);

  // Until the reveal a cover in the background colour hides the web view. The window itself is
  // on screen from the start: an unmapped web view would not run the page's animation frames.
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  cover_ = gtk_drawing_area_new();
  g_signal_connect(cover_, "draw", G_CALLBACK(OnCoverDraw), this);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), cover_);
  host_.cloaked = true;
  gtk_widget_show_all(window_);
  CreateSplash();
  SetTimer(kRevealTimer, RevealTimeoutMs(host_.config));
  return true;
}

void GtkHost::CreateSplash() {
  if (splash_ || !window_) return;
  splash_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_type_hint(GTK_WINDOW(splash_), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  gtk_window_set_accept_focus(GTK_WINDOW(splash_), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(splash_), TRUE);
  gtk_widget_set_app_paintable(splash_, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(splash_), kSplashWidth, kSplashHeight);
  gtk_widget_set_size_request(splash_, kSplashWidth, kSplashHeight);
  int x = normal_.left + (normal_.Width() - kSplashWidth) / 2;
  int y = normal_.top + (normal_.Height() - kSplashHeight) / 2;
  gtk_window_move(GTK_WINDOW(splash_), x, y);
  g_signal_connect(splash_, "draw", G_CALLBACK(OnSplashDraw), this);
  gtk_widget_show(splash_);
  splashTimer_ = g_timeout_add(30, [](gpointer s) -> gboolean {
    auto* self = static_cast<GtkHost*>(s);
    if (self->splash_) gtk_widget_queue_draw(self->splash_);
    return G_SOURCE_CONTINUE;
  }, this);
}

void GtkHost::DestroySplash() {
  if (splashTimer_) g_source_remove(splashTimer_);
  splashTimer_ = 0;
  GtkWidget* splash = splash_;
  splash_ = nullptr;
  if (splash) gtk_widget_destroy(splash);
}

gboolean GtkHost::OnSplashDraw(GtkWidget* widget, cairo_t* cr, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  FillRect(cr, 0x17191E, 0, 0, w, h);
  FillRect(cr, 0x4C8DFF, 0, 0, w, 3);
  if (self->icon_) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(self->icon_, 48, 48, GDK_INTERP_BILINEAR);
    if (scaled) {
      gdk_cairo_set_source_pixbuf(cr, scaled, 30, 34);
      cairo_paint(cr);
      g_object_unref(scaled);
    }
  }
  auto text = [&](const std::string& s, int size, PangoWeight weight, uint32_t rgb, int top,
                  int bottom) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The Windows face first; on Linux the usual CJK faces stand in.
    PangoFontDescription* font = pango_font_description_from_string(
        "Microsoft YaHei UI, Noto Sans CJK SC, WenQuanYi Micro Hei, Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, weight);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, s.c_str(), -1);
    pango_layout_set_width(layout, std::max(0, w - 24 - 96) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    int lw, lh;
    pango_layout_get_pixel_size(layout, &lw, &lh);
    SetSource(cr, rgb);
    cairo_move_to(cr, 96, top + (bottom - top - lh) / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
  };
  const std::u16string& title =
      self->host_.windowTitle.empty() ? self->host_.displayName : self->host_.windowTitle;
  text(Utf8(title), 21, PANGO_WEIGHT_SEMIBOLD, 0xF5F7FB, 36, 68);
  text("正在启动，请稍候…", 13, PANGO_WEIGHT_NORMAL, 0xA6B0BF, 72, 98);
  FillRect(cr, 0x2C3038, 30, h - 28, w - 30, h - 24);
  SplashBar bar = SplashBarAt(static_cast<uint64_t>(g_get_monotonic_time() / 1000), w);
  if (bar.right > bar.left) {
    FillRect(cr, 0x4C8DFF, bar.left, h - 28, bar.right, h - 24);
    FillRect(cr, 0x9CC0FF, bar.highlightLeft, h - 28, bar.highlightRight, h - 24);
  }
  return TRUE;
}

gboolean GtkHost::OnWindowDraw(GtkWidget* widget, cairo_t* cr, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  gdk_cairo_set_source_rgba(cr, &static_cast<const GdkRGBA&>(RgbaOf(self->host_.borderColor)));
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return FALSE;  // the children draw on top
}

gboolean GtkHost::OnCoverDraw(GtkWidget* widget, cairo_t* cr, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  GdkRGBA rgba = RgbaOf(self->host_.backgroundColor);
  gdk_cairo_set_source_rgba(cr, &rgba);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return TRUE;
}

gboolean GtkHost::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  if (event->type != GDK_BUTTON_PRESS || event->button != 1) return FALSE;
  HitCode code = HitTest(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y),
                         gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget), self->maximized_);
  if (code == HitCode::Client) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(widget), EdgeOf(code), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return TRUE;
}

gboolean GtkHost::OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  HitCode code = HitTest(static_cast<int32_t>(event->x), static_cast<int32_t>(event->y),
                         gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget), self->maximized_);
  if (static_cast<int>(code) == self->cursorEdge_) return FALSE;
  self->cursorEdge_ = static_cast<int>(code);
  if (self->cursor_) g_object_unref(self->cursor_);
  self->cursor_ = gdk_cursor_new_from_name(gtk_widget_get_display(widget), CursorName(code));
  if (GdkWindow* gdkWindow = gtk_widget_get_window(widget))
    gdk_window_set_cursor(gdkWindow, self->cursor_);
  return FALSE;
}

gboolean GtkHost::OnDelete(GtkWidget*, GdkEvent*, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  OnCloseRequest(self->host_, *self);
  return TRUE;  // the close sequence destroys the window itself
}

void GtkHost::OnDestroy(GtkWidget*, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  for (int id = 1; id <= 3; ++id) self->KillTimer(id);
  self->host_.sizingTimerActive = false;
  self->window_ = nullptr;
  self->webView_ = nullptr;
  // No window takes a record from here on: later starts hold the gate themselves.
  if (self->activations_) self->activations_->Stop();
  gtk_main_quit();
}

gboolean GtkHost::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  self->UpdateBand();
  return FALSE;
}

gboolean GtkHost::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  if (!self->window_) return FALSE;
  if (!self->maximized_ && !self->minimized_) {
    int x, y, w, h;
    gtk_window_get_position(GTK_WINDOW(self->window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(self->window_), &w, &h);
    self->normal_ = {x, y, x + w, y + h};
  }
  // GTK reports no end of a move or resize; a short quiet spell after the last change stands in.
  if (self->host_.revealed) {
    if (self->saveTimer_) g_source_remove(self->saveTimer_);
    self->saveTimer_ = g_timeout_add(400, [](gpointer p) -> gboolean {
      auto* host = static_cast<GtkHost*>(p);
      host->saveTimer_ = 0;
      SaveWindowPlacement(host->host_, *host);
      return G_SOURCE_REMOVE;
    }, self);
  }
  return FALSE;
}

void GtkHost::UpdateBand() {
  // Maximised, the web view fills the window; otherwise the band surrounds it.
  if (window_)
    gtk_container_set_border_width(GTK_CONTAINER(window_), maximized_ ? 0 : kBandWidth);
}

void GtkHost::SetTimer(int id, int32_t ms) {
  if (id < 1 || id > 3) return;
  KillTimer(id);
  auto* data = new TimerData{this, id};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max(ms, 0)),
                                   [](gpointer p) -> gboolean {
                                     auto* t = static_cast<TimerData*>(p);
                                     t->host->timers_[t->id] = 0;  // one shot unless re-armed
                                     OnTimer(t->host->host_, *t->host, t->id);
                                     return G_SOURCE_REMOVE;
                                   },
                                   data, [](gpointer p) { delete static_cast<TimerData*>(p); });
}

void GtkHost::KillTimer(int id) {
  if (id < 1 || id > 3 || !timers_[id]) return;
  g_source_remove(timers_[id]);
  timers_[id] = 0;
}

void GtkHost::PostMessage(uint32_t message, void* payload) {
  // g_idle_add is safe from any thread and always runs later, never inside the caller.
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    auto* m = static_cast<Posted*>(p);
    OnHostMessage(m->host->host_, *m->host, m->message, m->payload);
    m->payload = nullptr;
    return G_SOURCE_REMOVE;
  }, new Posted{this, message, payload}, [](gpointer p) {
    auto* m = static_cast<Posted*>(p);
    // A result that never reached the loop is still freed.
    if (m->payload && m->message == kMsgRunResult) delete static_cast<RunResult*>(m->payload);
    delete m;
  });
}

void GtkHost::PostTask(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>(std::move(task)),
                  [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkHost::SetBorderColor(uint32_t) {
  if (window_) gtk_widget_queue_draw(window_);
}

void GtkHost::Uncloak() {
  if (cover_) gtk_widget_hide(cover_);
  Trace("revealed");
}

void GtkHost::ShowWindow(ShowCommand command) {
  if (!window_) return;
  switch (command) {
    case ShowCommand::Show: gtk_widget_show(window_); break;
    case ShowCommand::Maximize: gtk_window_maximize(GTK_WINDOW(window_)); break;
    case ShowCommand::Minimize: gtk_window_iconify(GTK_WINDOW(window_)); break;
    case ShowCommand::Restore:
      if (minimized_) gtk_window_deiconify(GTK_WINDOW(window_));
      else gtk_window_unmaximize(GTK_WINDOW(window_));
      break;
  }
}

void GtkHost::Activate() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

void GtkHost::BeginMove() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gdk_seat_ungrab(seat);  // the web view holds an implicit grab from the press
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
}

void GtkHost::DestroyWindow() {
  DestroySplash();
  if (window_) gtk_widget_destroy(window_);
}

bool GtkHost::GetPlacement(WindowPlacement& placement) {
  if (!window_) return false;
  placement.normal = normal_;
  placement.maximized = maximized_;
  placement.minimized = minimized_;
  placement.restoreToMaximized = false;
  return true;
}

void GtkHost::ShowError(std::u16string_view text, std::u16string_view caption) {
  GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr,
                                             GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", Utf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8(caption).c_str());
  Trace("error-dialog " + Utf8(text));
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace WebView2ToolHost
