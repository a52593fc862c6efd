/*
 * Runs the GTK side of the program's window and turns GTK's signals, timers and idle calls into
 * calls on engine_. The window is undecorated: its border band takes resize drags, and an overlay
 * inside holds the web view under a cover that Uncloak hides. OnWindowState and OnConfigure record
 * maximized_, minimized_ and normal_, which the drawing, hit testing and placement code reads.
 * DestroyWindow leads to OnDestroy, which clears the pointers and quits gtk_main, so that RunLoop
 * returns. Work from other threads enters through PostMessage, which hands it to the main loop.
 */
#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "host/core/frame.h"
#include "host/core/host_messages.h"
#include "host/core/icon_file.h"
#include "host/core/runner.h"
#include "host/gtk/embedded.h"
#include "host/gtk/gtk_host.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

std::string Utf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }
std::u16string Utf16(std::string_view text) { return text::Utf8ToUtf16Lenient(text); }

// Red sits in the lowest byte here (0xBBGGRR), the reverse of what SetSource takes. 0xFF8000
// therefore gives blue 1.0, green about 0.5 and red 0. The colour is fully opaque.
GdkRGBA RgbaOf(uint32_t c) {
  return GdkRGBA{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0, 1.0};
}

namespace {

void SetSource(cairo_t* cr, uint32_t rgb) {  // 0xRRGGBB
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// Takes the four edges, not a width and height. An empty or reversed rectangle draws nothing and
// leaves cr's colour as it was.
void FillRect(cairo_t* cr, uint32_t rgb, double l, double t, double r, double b) {
  if (r <= l || b <= t) return;
  SetSource(cr, rgb);
  cairo_rectangle(cr, l, t, r - l, b - t);
  cairo_fill(cr);
}

// Returns a reference that the caller has to release, or null for empty or undecodable bytes.
GdkPixbuf* LoadImage(std::string_view bytes) {
  if (bytes.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf and lets go of it when released below, so a reference of our own
    // is needed to keep it.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // GdkPixbuf expects a loader to be closed before its last reference goes, after a failed write
    // too.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// Each image of the icon file on its own: GDK's icon loader refuses a file with PNG images.
// Any other image format is read whole.
std::vector<GdkPixbuf*> LoadIcons(std::string_view bytes) {
  // The caller owns one reference to each pixbuf in the result. Images that cannot be decoded are
  // left out, so the list may be shorter than the file's, or empty.
  std::vector<GdkPixbuf*> icons;
  for (const IconImage& image : IconImages(bytes)) {
    if (GdkPixbuf* pixbuf = LoadImage(image.file)) icons.push_back(pixbuf);
  }
  // Reached when bytes is not an icon file, or when none of its images could be decoded.
  if (icons.empty()) {
    if (GdkPixbuf* pixbuf = LoadImage(bytes)) icons.push_back(pixbuf);
  }
  return icons;
}

// The caller has to rule out Client first, as OnButtonPress does: a code not listed here counts as
// the bottom right corner.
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

// These are CSS cursor names. Client gives "default", which brings the normal pointer back when it
// leaves the band.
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

// One PostMessage call on its way to the main loop. It owns payload until OnHostMessage has been
// given it.
struct Posted {
  GtkHost* host;
  uint32_t message;
  void* payload;
};

// Belongs to its GLib timer source, whose destroy notify deletes it, whether the timer fired or
// was removed.
struct TimerData {
  GtkHost* host;
  int id;
};

}  // namespace

// The services get functions instead of values because window_ changes during the run: it is set
// by CreateMainWindow and null again after OnDestroy. Each call sees the state of that moment.
GtkHost::GtkHost(HostEngine& engine, InstanceGate gate)
    : engine_(engine),
      gate_(std::move(gate)),
      services_([this] { return window_; }, [this] { return engine_.Host().exeFolder; }) {
  services_.SetMediaHandler([this](bool tokenOk, std::string_view method, std::string_view rest,
                                   std::string_view range) {
    return engine_.AnswerServedMediaRequest(tokenOk, method, rest, range);
  });
  // Exactly "1" turns automation on; "true" or "yes" leaves it off.
  const char* automation = g_getenv("QUENLAR_AUTOMATION");
  automation_ = automation && std::string_view(automation) == "1";
  // Append mode adds to what earlier runs wrote, O_CLOEXEC keeps the descriptor out of programs
  // started from here, and 0600 limits a newly made file to the user. If the open fails the
  // descriptor is negative, and Trace does nothing.
  if (const char* trace = g_getenv("QUENLAR_HOST_TRACE"); trace && *trace)
    traceFd_ = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

// A line is the wall clock time in microseconds, a space and the event. It goes out in one write
// call, so that with append mode it is not put together from pieces. A failed write is ignored,
// since tracing must not disturb the program.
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

std::string_view GtkHost::RawData(int32_t number) { return RawDataResource(number); }
std::string_view GtkHost::IconData(int32_t number) { return IconResource(number); }
std::string_view GtkHost::BridgeScript() { return EmbeddedBytes("bridge.js"); }
std::string_view GtkHost::StyleSheet() { return EmbeddedBytes("app.css"); }

// gtk_main returns after OnDestroy has called gtk_main_quit. OnDestroy has by then stopped
// activations_ already, so Stop has to bear a second call.
void GtkHost::RunLoop() {
  gtk_main();
  StopWatchingEndSignals();
  if (activations_) activations_->Stop();
}

MonitorList GtkHost::Monitors() {
  MonitorList list;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return list;
  // Some displays name no primary monitor; the first one is then marked instead, so that the list
  // still has a primary.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g, w;
    gdk_monitor_get_geometry(m, &g);
    gdk_monitor_get_workarea(m, &w);
    // Rectangles are stored as edges: a monitor at x 1920 with width 1280 becomes left 1920, right
    // 3200. The second one is the work area, without panels and docks.
    list.push_back({{g.x, g.y, g.x + g.width, g.y + g.height},
                    {w.x, w.y, w.x + w.width, w.y + w.height},
                    primary ? m == primary : i == 0});
  }
  return list;
}

// The signals are connected before gtk_widget_show_all, so that the first draw, configure and
// state events already reach the handlers.
bool GtkHost::CreateMainWindow(const MainWindowSetup& setup) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return false;
  const Rect& rect = setup.rect;
  title_ = setup.title;
  gtk_window_set_title(GTK_WINDOW(window_), Utf8(setup.title).c_str());
  // The class name becomes the window's role, where a window manager can match it.
  gtk_window_set_role(GTK_WINDOW(window_), Utf8(setup.className).c_str());
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  // Keeps the theme from painting a background of its own; OnWindowDraw fills the window.
  gtk_widget_set_app_paintable(window_, TRUE);
  std::vector<GdkPixbuf*> icons = LoadIcons(setup.icon);
  GList* iconList = nullptr;
  for (GdkPixbuf* pixbuf : icons) {
    iconList = g_list_append(iconList, pixbuf);
    // The splash draws the largest image, scaled to its size.
    if (!icon_ || gdk_pixbuf_get_width(pixbuf) > gdk_pixbuf_get_width(icon_)) icon_ = pixbuf;
  }
  if (iconList) gtk_window_set_icon_list(GTK_WINDOW(window_), iconList);
  g_list_free(iconList);
  // Until here icon_ was borrowed from icons. Its own reference has to be taken before the next
  // loop gives up the vector's references. The window keeps its own for the icon list.
  if (icon_) g_object_ref(icon_);
  for (GdkPixbuf* pixbuf : icons) g_object_unref(pixbuf);
  GdkGeometry hints{};
  hints.min_width = setup.minWidth;
  hints.min_height = setup.minHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(GTK_WINDOW(window_), rect.Width(), rect.Height());
  gtk_window_move(GTK_WINDOW(window_), rect.left, rect.top);
  // Set by hand because CreateSplash and GetPlacement may read it before the first configure event
  // has come.
  normal_ = rect;
  // The border is the resize band. It keeps the child widgets away from the edge, so presses and
  // motion there go to the window and not to the web view.
  gtk_container_set_border_width(GTK_CONTAINER(window_), BandWidth(false));
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_STRUCTURE_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(OnWindowDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(OnWindowState), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
  // On the window, before its focus widget: the keys reach the host wherever the focus is.
  g_signal_connect(window_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer s) -> gboolean {
                     // The engine's answer decides: true swallows the key, false lets GTK pass it
                     // on to the focused widget. Ctrl travels as a flag, so the engine can tell R
                     // from Ctrl+R.
                     return static_cast<GtkHost*>(s)->engine_.OnAcceleratorKey(
                         KeyOf(e->keyval), (e->state & GDK_CONTROL_MASK) != 0);
                   }),
                   this);

  // Until the reveal a cover in the background colour hides the web view. The window itself is
  // on screen from the start: an unmapped web view would not run the page's animation frames.
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window_), overlay_);
  cover_ = gtk_drawing_area_new();
  g_signal_connect(cover_, "draw", G_CALLBACK(OnCoverDraw), this);
  // An overlay child is stacked above the main child, so the cover stays on top even if the web
  // view is added later.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), cover_);
  gtk_widget_show_all(window_);
  // Takes in a view that CreateWebView made earlier. If there is none yet, CreateWebView makes
  // this call itself later on.
  AttachWebView();
  Trace("window");
  return true;
}

// Needs normal_ for its place, hence the window first. A second call while the splash is up does
// nothing. A popup window gets no frame from the window manager.
void GtkHost::CreateSplash() {
  if (splash_ || !window_) return;
  splash_ = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_type_hint(GTK_WINDOW(splash_), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
  gtk_window_set_accept_focus(GTK_WINDOW(splash_), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(splash_), TRUE);
  gtk_widget_set_app_paintable(splash_, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(splash_), kSplashWidth, kSplashHeight);
  gtk_widget_set_size_request(splash_, kSplashWidth, kSplashHeight);
  SplashOrigin at = SplashPosition(normal_.left, normal_.top, normal_.right, normal_.bottom);
  gtk_window_move(GTK_WINDOW(splash_), at.x, at.y);
  g_signal_connect(splash_, "draw", G_CALLBACK(OnSplashDraw), this);
  gtk_widget_show(splash_);
  // Asks for a redraw about 33 times a second. The bar's place comes from the clock in
  // OnSplashDraw, so a late tick makes it jump a little but does not slow it down. Runs until
  // DestroySplash removes it.
  splashTimer_ = g_timeout_add(30, [](gpointer s) -> gboolean {
    auto* self = static_cast<GtkHost*>(s);
    if (self->splash_) gtk_widget_queue_draw(self->splash_);
    return G_SOURCE_CONTINUE;
  }, this);
}

// The timer goes first, and splash_ is cleared before the widget is destroyed, so that code
// running during the destruction does not find a half-gone splash. A second call finds nothing to
// do.
void GtkHost::DestroySplash() {
  if (splashTimer_) g_source_remove(splashTimer_);
  splashTimer_ = 0;
  GtkWidget* splash = splash_;
  splash_ = nullptr;
  if (splash) gtk_widget_destroy(splash);
}

gboolean GtkHost::OnSplashDraw(GtkWidget* widget, cairo_t* cr, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  if (!self->splashDrawn_) {
    self->splashDrawn_ = true;
    self->Trace("splash-drawn");
  }
  const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
  FillRect(cr, kSplashBackground, 0, 0, w, h);
  FillRect(cr, kSplashAccent, 0, 0, w, kSplashAccentHeight);
  if (self->icon_) {
    GdkPixbuf* scaled =
        gdk_pixbuf_scale_simple(self->icon_, kSplashIconSize, kSplashIconSize, GDK_INTERP_BILINEAR);
    if (scaled) {
      gdk_cairo_set_source_pixbuf(cr, scaled, kSplashIconX, kSplashIconY);
      cairo_paint(cr);
      g_object_unref(scaled);
    }
  }
  auto text = [&](const std::string& s, const SplashLine& line) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // The Windows face first; on Linux the usual CJK faces stand in.
    PangoFontDescription* font = pango_font_description_from_string(
        "Microsoft YaHei UI, Noto Sans CJK SC, WenQuanYi Micro Hei, Sans");
    // An absolute size is in pixels, not points, so the text keeps its size whatever the desktop's
    // font resolution and fits the fixed splash.
    pango_font_description_set_absolute_size(font, line.pixelHeight * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(line.weight));
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, s.c_str(), -1);
    // Pango reads a width of -1 as no limit, so a reversed line is clamped to 0. Text that does
    // not fit is cut with an ellipsis.
    pango_layout_set_width(layout, std::max(0, line.right - line.left) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    // A line break in the title then shows as a symbol instead of starting a second line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    int lw, lh;
    pango_layout_get_pixel_size(layout, &lw, &lh);
    SetSource(cr, line.color);
    // Centres the text vertically in its line: with top 100, bottom 140 and a text height of 20 it
    // starts at 110.
    cairo_move_to(cr, line.left, line.top + (line.bottom - line.top - lh) / 2.0);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
  };
  const ToolHost& host = self->engine_.Host();
  const std::u16string& title = host.windowTitle.empty() ? host.displayName : host.windowTitle;
  text(Utf8(title), SplashTitleLine(w));
  text(Utf8(kSplashSubtitle), SplashSubtitleLine(w));
  SplashTrack track = SplashTrackRect(w, h);
  FillRect(cr, kSplashTrack, track.left, track.top, track.right, track.bottom);
  // The monotonic clock, from microseconds to milliseconds: setting the system time does not make
  // the bar jump.
  SplashBar bar = SplashBarAt(static_cast<uint64_t>(g_get_monotonic_time() / 1000), w);
  if (bar.right > bar.left) {
    FillRect(cr, kSplashAccent, bar.left, track.top, bar.right, track.bottom);
    FillRect(cr, kSplashHighlight, bar.highlightLeft, track.top, bar.highlightRight, track.bottom);
  }
  // The one-pixel border the Windows desktop draws around the splash.
  SetSource(cr, kSplashBorder);
  cairo_set_line_width(cr, 1);
  // The half-pixel offset puts the one-pixel stroke exactly on the outermost pixels: centred on
  // 0.5 it covers 0 to 1, and on w - 0.5 it covers w - 1 to w. On whole coordinates it would blur
  // across two pixels.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  return TRUE;
}

// Fills the whole window, of which the band stays visible around the children. The colour is read
// from the engine at each draw, so a redraw is enough to change it.
gboolean GtkHost::OnWindowDraw(GtkWidget* widget, cairo_t* cr, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  gdk_cairo_set_source_rgba(cr, &static_cast<const GdkRGBA&>(RgbaOf(self->engine_.Host().borderColor)));
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return FALSE;  // the children draw on top
}

gboolean GtkHost::OnCoverDraw(GtkWidget* widget, cairo_t* cr, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  GdkRGBA rgba = RgbaOf(self->engine_.Host().backgroundColor);
  gdk_cairo_set_source_rgba(cr, &rgba);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                  gtk_widget_get_allocated_height(widget));
  cairo_fill(cr);
  return TRUE;
}

// A double click sends an extra event of another type, which the first test drops. Presses outside
// the band count as Client and go on. For the rest the window manager takes over the resize, for
// which it needs root coordinates and the event's time.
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
  // Motion events come in great number; the cursor is changed only when the pointer moves to
  // another zone.
  if (static_cast<int>(code) == self->cursorEdge_) return FALSE;
  self->cursorEdge_ = static_cast<int>(code);
  // The GdkWindow holds its own reference to the cursor in use, so ours can go before the new one
  // is set. If the theme lacks the name, cursor_ becomes null and the window shows its parent's
  // cursor.
  if (self->cursor_) g_object_unref(self->cursor_);
  self->cursor_ = gdk_cursor_new_from_name(gtk_widget_get_display(widget), CursorName(code));
  if (GdkWindow* gdkWindow = gtk_widget_get_window(widget))
    gdk_window_set_cursor(gdkWindow, self->cursor_);
  return FALSE;
}

gboolean GtkHost::OnDelete(GtkWidget*, GdkEvent*, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  self->engine_.OnCloseRequest();
  return TRUE;  // the close sequence destroys the window itself
}

// The engine hears of it first, while window_ and webView_ are still set. Closing the choosers
// lets their nested loops return. The pointers are cleared before gtk_main_quit, so that later
// calls into this object find null and return. webView_ gets no unref, as the window held it.
void GtkHost::OnDestroy(GtkWidget*, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  self->engine_.OnWindowDestroyed();
  self->services_.CloseDialogs();
  self->window_ = nullptr;
  // No window takes a record from here on: later starts hold the gate themselves.
  if (self->activations_) self->activations_->Stop();
  self->webView_ = nullptr;
  gtk_main_quit();
}

gboolean GtkHost::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  self->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  self->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  // The band's width depends on maximized_, so this comes after the flags are updated.
  self->UpdateBand();
  return FALSE;
}

gboolean GtkHost::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  if (!self->window_) return FALSE;
  // normal_ keeps the last rectangle from outside the maximized and minimized states, so that a
  // placement can tell where the window goes back to. Position 100, 50 with size 800 by 600 is
  // stored as 100, 50, 900, 650.
  if (!self->maximized_ && !self->minimized_) {
    int x, y, w, h;
    gtk_window_get_position(GTK_WINDOW(self->window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(self->window_), &w, &h);
    self->normal_ = {x, y, x + w, y + h};
  }
  self->engine_.OnWindowMoved();
  return FALSE;
}

void GtkHost::UpdateBand() {
  if (window_) gtk_container_set_border_width(GTK_CONTAINER(window_), BandWidth(maximized_));
}

// Valid ids run from 1 to kTimerCount - 1; others are ignored. Setting an id that is still running
// replaces its timer, and a negative ms counts as 0.
void GtkHost::SetTimer(int id, int32_t ms) {
  if (id < 1 || id >= kTimerCount) return;
  KillTimer(id);
  auto* data = new TimerData{this, id};
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max(ms, 0)),
                                   [](gpointer p) -> gboolean {
                                     auto* t = static_cast<TimerData*>(p);
                                     // Cleared before OnTimer, because the engine may set the same
                                     // id again in there. Clearing afterwards would wipe out the
                                     // new source's id, and KillTimer could no longer reach it.
                                     t->host->timers_[t->id] = 0;  // one shot unless re-armed
                                     t->host->engine_.OnTimer(t->id);
                                     return G_SOURCE_REMOVE;
                                   },
                                   data, [](gpointer p) { delete static_cast<TimerData*>(p); });
}

// Removing the source also deletes its TimerData through the destroy notify.
void GtkHost::KillTimer(int id) {
  if (id < 1 || id >= kTimerCount || !timers_[id]) return;
  g_source_remove(timers_[id]);
  timers_[id] = 0;
}

// Ownership of payload passes to this call. The default priority ranks above GTK's redraws, so
// posted messages do not wait behind the splash's animation.
void GtkHost::PostMessage(uint32_t message, void* payload) {
  // g_idle_add is safe from any thread and always runs later, never inside the caller.
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    auto* m = static_cast<Posted*>(p);
    m->host->engine_.OnHostMessage(m->message, m->payload);
    // The engine has the payload now; without this the destroy notify below would free a run
    // result a second time.
    m->payload = nullptr;
    return G_SOURCE_REMOVE;
  }, new Posted{this, message, payload}, [](gpointer p) {
    // This runs after the callback as well as when the source goes without having run. A void
    // pointer cannot be deleted without its type, hence the test of the message.
    auto* m = static_cast<Posted*>(p);
    // A result that never reached the loop is still freed.
    if (m->payload && m->message == kMsgRunResult) delete static_cast<RunResult*>(m->payload);
    delete m;
  });
}

// The task moves to the heap because a C callback can carry just one pointer. The destroy notify
// deletes it, whether it ran or not.
void GtkHost::PostTask(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer p) -> gboolean {
    (*static_cast<std::function<void()>*>(p))();
    return G_SOURCE_REMOVE;
  }, new std::function<void()>(std::move(task)),
                  [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// The argument is not used: OnWindowDraw reads engine_.Host().borderColor, which has to hold the
// new colour by the time the queued redraw runs.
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
    // Undoes one state per call, minimized first. A window with both flags set is only brought
    // back from the taskbar here and needs a second Restore to leave the maximized state.
    case ShowCommand::Restore:
      if (minimized_) gtk_window_deiconify(GTK_WINDOW(window_));
      else gtk_window_unmaximize(GTK_WINDOW(window_));
      break;
  }
}

void GtkHost::Activate() {
  if (window_) gtk_window_present(GTK_WINDOW(window_));
}

// Asks the pointer device itself instead of relying on events, because presses on the page go to
// the web view. Without a window, a pointer or a realized window the answer is false.
bool GtkHost::IsPrimaryButtonDown() {
  if (!window_) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* gdkWindow = gtk_widget_get_window(window_);
  if (!pointer || !gdkWindow) return false;
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(gdkWindow, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// No button event is passed in, so the pointer's place is read from the device and button 1 is
// assumed. Without a pointer device nothing happens.
void GtkHost::BeginMove() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Has to come before the drag starts: while the grab lasts, the window manager cannot take the
  // pointer.
  gdk_seat_ungrab(seat);  // the web view holds an implicit grab from the press
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
}

// The splash is a top-level window of its own and does not go with the main one. Destroying
// window_ runs OnDestroy, which clears the pointer and ends the main loop.
void GtkHost::DestroyWindow() {
  DestroySplash();
  if (window_) gtk_widget_destroy(window_);
}

// On false, placement is left untouched. maximized and minimized can both be true, as GDK reports
// them as separate flags.
bool GtkHost::GetPlacement(WindowPlacement& placement) {
  if (!window_) return false;
  placement.normal = normal_;
  placement.maximized = maximized_;
  placement.minimized = minimized_;
  placement.restoreToMaximized = false;
  return true;
}

// Blocks its caller until the box is gone, but the nested loop keeps running, so timers and posted
// messages still reach the engine meanwhile. Works without a window too; the box then has no
// parent.
void GtkHost::ShowError(std::u16string_view text, std::u16string_view caption) {
  Trace("error-dialog " + Utf8(text));
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr,
                                             GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "%s", Utf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8(caption).c_str());
  // A close while the box is up (a signal, the session ending) takes the box with the window;
  // the reference keeps the object valid after gtk_dialog_run returns for that reason.
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  g_object_ref(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
}

}  // namespace WebView2ToolHost
