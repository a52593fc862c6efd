#include <gio/gio.h>

#include <cstring>

#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/json_fields.h"
#include "host/core/names.h"
#include "host/core/page.h"
#include "host/core/web_folder.h"
#include "host/gtk/gtk_host.h"
#include "platform/folders.h"

namespace WebView2ToolHost {

namespace {

constexpr const char* kScheme = "toolhost";
// The isolated world where the message handler lives; page scripts cannot reach it.
constexpr const char* kChannelWorld = "toolhost-channel";
constexpr const char* kChannelName = "toolhost";

// window.chrome.webview over a DOM event that only the channel world forwards to the host.
constexpr const char* kShimScript = R"JS((function(){
if(window.chrome&&window.chrome.webview)return;
var listeners=[];
function deliver(data){var ev={data:data};listeners.slice().forEach(function(l){try{l.call(window.chrome.webview,ev);}catch(e){setTimeout(function(){throw e;},0);}});}
function post(m){var s=typeof m==='string'?'S'+m:'J'+JSON.stringify(m);document.dispatchEvent(new CustomEvent('__toolhost_post',{detail:s}));}
var webview={postMessage:post,postMessageWithAdditionalObjects:function(m){post(m);},
addEventListener:function(t,l){if(t==='message'&&typeof l==='function'&&listeners.indexOf(l)<0)listeners.push(l);},
removeEventListener:function(t,l){var i=listeners.indexOf(l);if(i>=0)listeners.splice(i,1);}};
window.chrome=window.chrome||{};
Object.defineProperty(window.chrome,'webview',{value:webview,enumerable:true});
Object.defineProperty(window,'__toolHostDeliver',{value:deliver});
})();)JS";

constexpr const char* kForwarderScript = R"JS(document.addEventListener('__toolhost_post',function(e){
if(typeof e.detail==='string')window.webkit.messageHandlers.toolhost.postMessage(e.detail);},true);)JS";

const char* ContentTypeOf(const std::string& path) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {{".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
                {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
                {".json", "application/json"}, {".svg", "image/svg+xml"},
                {".png", "image/png"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"}};
  for (const auto& t : kTypes) {
    size_t n = std::strlen(t.ext);
    if (path.size() >= n && path.compare(path.size() - n, n, t.ext) == 0) return t.type;
  }
  return "application/octet-stream";
}

void FinishStatus(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* stream = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// "/a/b.css" inside the folder; anything that climbs out or names a hidden entry is refused.
bool SafeRelativePath(const char* path, std::string& out) {
  if (!path || path[0] != '/') return false;
  std::string p(path + 1);
  if (p.empty()) p = "index.html";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string_view seg(p.data() + start, end - start);
    if (seg.empty() || seg[0] == '.') return false;
    start = end + 1;
  }
  out = p;
  return true;
}

}  // namespace

void GtkHost::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  std::string relative;
  bool ok = host && self->appHost_ == host && !self->host_.webFolder.empty() &&
            SafeRelativePath(g_uri_get_path(parsed), relative);
  // The media host's folders arrive with folder mapping; until then it serves nothing.
  if (parsed) g_uri_unref(parsed);
  if (!ok) return FinishStatus(request, 404, "Not Found");
  std::string path = self->host_.webFolder + "/" + relative;
  gchar* data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr))
    return FinishStatus(request, 404, "Not Found");
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, ContentTypeOf(relative));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void GtkHost::CreateWebView() {
  if (!window_) return;
  std::string userData = ResolveUserDataFolder(platform::UserDataFolder(), platform::TempFolder(),
                                               NativeRelativePath(host_.dataFolder));
  std::string cache = userData + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", userData.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context_) return ReportRuntimeMissing(host_, *this);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kScheme, OnSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer s) {
                       g_signal_connect(session, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer p) {
                                          return GTK_WIDGET(static_cast<GtkHost*>(p)->webView_);
                                        }),
                                        s);
                     }),
                     this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::toolhost",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer s) {
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     if (!value || !jsc_value_is_string(value)) return;
                     char* text = jsc_value_to_string(value);
                     static_cast<GtkHost*>(s)->OnPageMessage(text ? text : "");
                     g_free(text);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, kChannelName,
                                                                       kChannelWorld);
  auto addScript = [&](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                 nullptr, nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  };
  addScript(kShimScript, nullptr);
  addScript(kForwarderScript, kChannelWorld);
  addScript(Utf8(LaunchScript(host_.cliName, host_.launchArgs, bridge_)), nullptr);
  addScript(Utf8(kFirstFrameProbe), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Compositing costs about 0.3 s and 70 MB at start for a page that does not need it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", content, "settings", settings,
                                          "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  if (!webView_) return ReportRuntimeMissing(host_, *this);
  GdkRGBA background = RgbaOf(host_.backgroundColor);
  webkit_web_view_set_background_color(webView_, &background);

  g_signal_connect(webView_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  g_signal_connect(webView_, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer) -> gboolean {
                     bool ctrl = (e->state & GDK_CONTROL_MASK) != 0;
                     return e->keyval == GDK_KEY_F5 ||
                            (ctrl && (e->keyval == GDK_KEY_r || e->keyval == GDK_KEY_R));
                   }),
                   nullptr);
  g_signal_connect(webView_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer s) -> gboolean {
                     auto* self = static_cast<GtkHost*>(s);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     std::string origin = std::string(kScheme) + "://" + self->appHost_ + "/";
                     std::string_view u = uri ? uri : "";
                     // The page's own origin, and the empty documents frames start with.
                     if (u.starts_with(origin) || u == "about:blank" || u == "about:srcdoc") return FALSE;
                     self->Trace("refused " + std::string(u));
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(webView_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(webView_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer s) {
                     auto* self = static_cast<GtkHost*>(s);
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     self->Trace("navigation-completed");
                     OnNavigationCompleted(self->host_, *self);
                   }),
                   this);
  g_signal_connect(webView_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer s) {
                     auto* self = static_cast<GtkHost*>(s);
                     // A web process that cannot start is this platform's missing runtime.
                     if (!self->host_.revealed) ReportRuntimeMissing(self->host_, *self);
                   }),
                   this);
  if (std::optional<uint32_t> zoom = LoadZoom(prefs_))
    webkit_web_view_set_zoom_level(webView_, *zoom / 1000.0);
  g_signal_connect(webView_, "notify::zoom-level",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer s) {
                     auto* self = static_cast<GtkHost*>(s);
                     if (self->webView_)
                       SaveZoomFactor(self->host_, webkit_web_view_get_zoom_level(self->webView_));
                   }),
                   this);

  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(webView_));
  gtk_widget_show(GTK_WIDGET(webView_));
  Navigate();
}

void GtkHost::Navigate() {
  std::string base = std::string(kScheme) + "://" + appHost_ + "/";
  if (!host_.webFolder.empty()) {
    Trace("navigate folder");
    webkit_web_view_load_uri(webView_, (base + "index.html").c_str());
  } else if (!host_.pageHtml.empty()) {
    Trace("navigate inline");
    webkit_web_view_load_html(webView_, Utf8(InlineStyleSheet(host_.pageHtml, css_)).c_str(),
                              base.c_str());
  } else {
    Trace("navigate missing");
    webkit_web_view_load_html(webView_, Utf8(MissingPageHtml(host_.backgroundColor)).c_str(),
                              base.c_str());
  }
}

void GtkHost::OnPageMessage(const std::string& text) {
  if (!webView_ || text.empty()) return;
  // Only the page's own top frame: the channel exists in its isolated world alone, and the
  // document must still be the page's origin.
  const char* uri = webkit_web_view_get_uri(webView_);
  std::string origin = std::string(kScheme) + "://" + appHost_ + "/";
  if (!uri || !std::string_view(uri).starts_with(origin)) return;
  Trace("page " + text);
  std::u16string message = Utf16(std::string_view(text).substr(1));
  if (text[0] == 'S') DispatchPageMessage(host_, *this, message);
  else if (text[0] == 'J') DispatchStructuredMessage(host_, *this, message);
}

void GtkHost::SetWebViewBackground(uint32_t colorref) {
  if (!webView_) return;
  GdkRGBA rgba = RgbaOf(colorref);
  webkit_web_view_set_background_color(webView_, &rgba);
}

bool GtkHost::GetZoom(double& factor) {
  if (!webView_) return false;
  factor = webkit_web_view_get_zoom_level(webView_);
  return true;
}

void GtkHost::ExecuteScript(std::u16string_view script) {
  if (!webView_) return;
  std::string source = Utf8(script);
  Trace("script " + source);
  webkit_web_view_evaluate_javascript(webView_, source.c_str(), static_cast<gssize>(source.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkHost::PostPageJson(std::u16string_view json) {
  ExecuteScript(u"window.__toolHostDeliver&&window.__toolHostDeliver(" + std::u16string(json) +
                u");");
}

void GtkHost::PostPageString(std::u16string_view text) {
  ExecuteScript(u"window.__toolHostDeliver&&window.__toolHostDeliver(" + JsQuoteAscii(text) +
                u");");
}

void GtkHost::ListenForActivations() {
  if (!gate_.held()) return;
  activations_ = std::make_unique<ActivationListener>(
      gate_.Release(), [this](std::function<void()> task) { PostTask(std::move(task)); },
      [this](uint32_t tag, std::string_view data) {
        // A closing window would drop the record; its start then runs on its own.
        if (tag != ActivationTag || !window_ || host_.closeStarted) return false;
        OnActivate(host_, *this, tag, data.data(), data.size());
        return true;
      });
  activations_->Start();
}

}  // namespace WebView2ToolHost
