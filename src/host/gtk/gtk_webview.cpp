/*
 * Builds the WebKitGTK view that shows the page and carries messages, scripts, zoom and navigation
 * between it and engine_. CreateWebView prepares the context, the content manager with its scripts
 * and the settings before the view itself, which takes them at construction; AttachWebView then
 * gives the view to the window as soon as both exist. A page message travels from the shim as a
 * DOM event to the forwarder, from there to the script message handler and on to
 * engine_.OnPageMessage. The way back goes through Deliver or PostPageJsonWithText to
 * window.__toolHostDeliver. webView_, content_ and context_ may be null, before creation or after
 * the window is gone, so the methods test them before use.
 */
#include <gio/gio.h>

#include <cstring>

#include "host/core/host_messages.h"
#include "host/core/json_fields.h"
#include "host/gtk/gtk_host.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// Requests under this scheme are answered by OnSchemeRequest with files from disk.
constexpr const char* kScheme = "toolhost";
// The isolated world where the message handler lives; page scripts cannot reach it.
constexpr const char* kChannelWorld = "toolhost-channel";
// The forwarder script spells this name out as messageHandlers.toolhost, and the signal detail in
// CreateWebView as script-message-received::toolhost. The three have to change together, or page
// messages stop arriving.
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

// The shim puts a one-letter mark before each message, so postMessage('hi') arrives here as Shi
// and postMessage({a:1}) as J{"a":1}. A detail that is not a string is dropped. The final true
// listens in the capture phase.
constexpr const char* kForwarderScript = R"JS(document.addEventListener('__toolhost_post',function(e){
if(typeof e.detail==='string')window.webkit.messageHandlers.toolhost.postMessage(e.detail);},true);)JS";

// With a null world the script runs among the page's own scripts, where it can define objects for
// them; a named world has its own globals. Document start puts it ahead of the page's scripts.
// Frames inside the page do not get it, so they have no bridge to the host.
void AddScript(WebKitUserContentManager* content, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager holds its own reference, so the one from creation is given back.
  webkit_user_script_unref(script);
}

}  // namespace

// Several keyvals share one host key because GDK reports the symbol after Shift and Num Lock. On a
// US keyboard plus needs Shift, so Ctrl with the unshifted key arrives as equal and still counts
// as Plus. KP_Insert is the keypad's 0 with Num Lock off.
HostKey KeyOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_F5: return HostKey::F5;
    case GDK_KEY_r: case GDK_KEY_R: return HostKey::R;
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: return HostKey::Plus;
    case GDK_KEY_minus: case GDK_KEY_underscore: case GDK_KEY_KP_Subtract: return HostKey::Minus;
    case GDK_KEY_0: case GDK_KEY_KP_0: case GDK_KEY_KP_Insert: return HostKey::Zero;
    default: return HostKey::Other;
  }
}

namespace {

// Answers with an empty body, hence the length 0. The response keeps the stream and the request
// keeps the response, so both local references can go at the end.
void FinishStatus(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* stream = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

// Asks the engine which file belongs to the URI's host and path and sends that file whole. Query
// and fragment are not passed on. Without a parsed host the engine is not asked and answer keeps
// its default values.
void GtkHost::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer s) {
  auto* self = static_cast<GtkHost*>(s);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // With no flags set GLib percent-decodes the parts, so the engine sees "a b" where the URI has
  // "a%20b".
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  PageAnswer answer;
  if (parsed && g_uri_get_host(parsed)) {
    answer = self->engine_.AnswerPageRequest(Utf16(g_uri_get_host(parsed)),
                                             Utf16(g_uri_get_path(parsed)));
  }
  // The host and path pointers belong to parsed, so it is released after the engine has answered.
  if (parsed) g_uri_unref(parsed);
  gchar* data = nullptr;
  gsize size = 0;
  // The status is tested first, so the file is opened only for a 200. When reading fails, data
  // stays null and the early return has nothing to free. Both cases look the same to the page:
  // 404.
  if (answer.status != 200 || !g_file_get_contents(answer.path.c_str(), &data, &size, nullptr))
    return FinishStatus(request, 404, "Not Found");
  // The stream takes over data and calls g_free on it when it is finalized itself. That can be
  // after this method returns, because WebKit reads the stream asynchronously.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// The order counts: the scheme is registered before a page can load, and both scripts are in the
// content manager before the view exists, so the first document already has the bridge. On false,
// context_ and content_ may already be set; ReleaseWebView drops whichever there are.
bool GtkHost::CreateWebView(const WebViewSetup& setup) {
  std::string cache = setup.userDataFolder + "/cache";
  // No private folder to be had: the page's data lives for this run only.
  WebKitWebsiteDataManager* data =
      setup.userDataFolder.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", setup.userDataFolder.c_str(),
                                            "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context_) return false;
  // This model turns WebKit's caches off to save memory. OnSchemeRequest reads its file anew for
  // each request in any case.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kScheme, OnSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Being secure gives the scheme's pages a secure context, which some web APIs demand. The next
  // call lets cross-origin requests to the scheme take part in CORS instead of being refused
  // outright.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  // Automation needs two things: the permission on the context here and the
  // is-controlled-by-automation property when the view is made. A session that asks for a view
  // gets the existing webView_, not a second one.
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

  content_ = webkit_user_content_manager_new();
  // Connected before the handler name is registered below, so that no message can arrive in
  // between without a receiver.
  g_signal_connect(content_, "script-message-received::toolhost",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer s) {
                     auto* self = static_cast<GtkHost*>(s);
                     JSCValue* value = webkit_javascript_result_get_js_value(result);
                     // Values that are not strings are dropped, and so is what arrives after the
                     // window's destroy handler has cleared webView_.
                     if (!self->webView_ || !value || !jsc_value_is_string(value)) return;
                     char* text = jsc_value_to_string(value);
                     std::string_view message = text ? text : "";
                     const char* uri = webkit_web_view_get_uri(self->webView_);
                     // The shim marks strings with S and objects (in JSON) with J.
                     if (!message.empty() && (message[0] == 'S' || message[0] == 'J')) {
                       // The mark is cut off and becomes the last argument: J{"a":1} reaches the
                       // engine as {"a":1} with true, Shi as hi with false. Utf16 returns its own
                       // string, so text can be freed afterwards.
                       self->engine_.OnPageMessage(Utf16(uri ? uri : ""), Utf16(message.substr(1)),
                                                   message[0] == 'J');
                     }
                     g_free(text);
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kChannelName,
                                                                       kChannelWorld);
  // The two worlds have separate globals but share one DOM. That is why the shim and the forwarder
  // talk through an event on document, where a direct function call could not cross.
  AddScript(content_, kShimScript, nullptr);
  AddScript(content_, kForwarderScript, kChannelWorld);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Compositing costs about 0.3 s and 70 MB at start for a page that does not need it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // g_object_new is used because the context, the content manager and the automation flag can be
  // set only during construction. The view takes its own references, so settings is released at
  // once, while context_ and content_ stay held until ReleaseWebView.
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                          "user-content-manager", content_, "settings", settings,
                                          "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(settings);
  if (!webView_) return false;
  GdkRGBA background = RgbaOf(setup.backgroundColor);
  webkit_web_view_set_background_color(webView_, &background);
  ConnectWebViewSignals();
  services_.AttachDrops(GTK_WIDGET(webView_),
                        [this](std::string_view uriList) { engine_.OnFileDrop(uriList); });
  // Made before the window, the view loads on its own until the window takes it in.
  g_object_ref_sink(webView_);
  // True while this object owns a reference to the view. AttachWebView or ReleaseWebView gives it
  // back, whichever comes first.
  viewHeld_ = true;
  // Does nothing while there is no overlay_; CreateMainWindow then calls it again.
  AttachWebView();
  return true;
}

// Both CreateWebView and CreateMainWindow call this, so either may run first. The call that finds
// view and overlay together does the work, and the cleared viewHeld_ makes later calls return at
// once.
void GtkHost::AttachWebView() {
  if (!webView_ || !overlay_ || !viewHeld_) return;
  // Adding comes before the unref, so the container has its reference before ours goes and the
  // count does not reach zero in between.
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(webView_));
  g_object_unref(webView_);  // the window holds it now and takes it along when destroyed
  viewHeld_ = false;
  gtk_widget_show(GTK_WIDGET(webView_));
  // The window's only input: keys reach the page from the start, not after a first click or Tab.
  gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

// In the handlers that return a gboolean, TRUE ends the handling and FALSE lets WebKit go on with
// its own. The others report to the engine.
void GtkHost::ConnectWebViewSignals() {
  g_signal_connect(webView_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  g_signal_connect(webView_, "scroll-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventScroll* e, gpointer s) -> gboolean {
                     // Converts GDK's event to signed wheel notches, up being negative. A smooth
                     // event can carry a fraction: a touchpad's delta_y of 0.25 is passed on as a
                     // quarter notch. Sideways scrolling is left to WebKit.
                     double notches = 0;
                     if (e->direction == GDK_SCROLL_UP) notches = -1;
                     else if (e->direction == GDK_SCROLL_DOWN) notches = 1;
                     else if (e->direction == GDK_SCROLL_SMOOTH) notches = e->delta_y;
                     else return FALSE;
                     return static_cast<GtkHost*>(s)->engine_.OnWheel(
                         notches, (e->state & GDK_CONTROL_MASK) != 0);
                   }),
                   this);
  g_signal_connect(webView_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer s) -> gboolean {
                     auto* self = static_cast<GtkHost*>(s);
                     // A response decision is not a navigation decision, so it has to leave before
                     // the cast below. FALSE gives it WebKit's default treatment.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     // A new window is refused whatever its address, without asking the engine.
                     // Other navigations go ahead if AllowNavigation agrees; a missing address is
                     // asked about as an empty string.
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
                         self->engine_.AllowNavigation(Utf16(uri ? uri : "")))
                       return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(webView_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     // Handing back no view refuses the new window here as well, should a request
                     // get past the policy handler.
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(webView_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer s) {
                     // Committed means the new document has started to replace the old one.
                     // Finished comes at the end of a load, also of one that failed.
                     if (event == WEBKIT_LOAD_COMMITTED)
                       static_cast<GtkHost*>(s)->engine_.OnPageLoadCommitted();
                     if (event == WEBKIT_LOAD_FINISHED)
                       static_cast<GtkHost*>(s)->engine_.OnNavigationCompleted();
                   }),
                   this);
  g_signal_connect(webView_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer s) {
                     static_cast<GtkHost*>(s)->engine_.OnWebViewFailed();
                   }),
                   this);
  // Changes made through SetZoom come back here too, so the engine also hears of a zoom it set
  // itself.
  g_signal_connect(webView_, "notify::zoom-level",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer s) {
                     auto* self = static_cast<GtkHost*>(s);
                     if (self->webView_)
                       self->engine_.OnZoomChanged(webkit_web_view_get_zoom_level(self->webView_));
                   }),
                   this);
}

// The view is unreferenced only while viewHeld_ is set; after AttachWebView the container owns it,
// and an unref here would take a reference that is not ours. As the pointers are cleared, a second
// call finds nothing to do.
void GtkHost::ReleaseWebView() {
  if (webView_ && viewHeld_) g_object_unref(webView_);  // never joined a window
  viewHeld_ = false;
  webView_ = nullptr;  // otherwise went with the window
  if (content_) g_object_unref(content_);
  content_ = nullptr;
  if (context_) g_object_unref(context_);
  context_ = nullptr;
}

// Applies from the next document on; one that is already loaded is not touched. Before
// CreateWebView has made content_ the script is dropped without a sign.
void GtkHost::AddDocumentScript(std::u16string_view script) {
  if (content_) AddScript(content_, Utf8(script), nullptr);
}

// True means that WebKit was given the address, not that the page loaded. How the load goes on
// shows in the load-changed handler.
bool GtkHost::Navigate(std::u16string_view uri) {
  if (!webView_) return false;
  webkit_web_view_load_uri(webView_, Utf8(uri).c_str());
  return true;
}

// Relative addresses in html are resolved against baseUri.
void GtkHost::NavigateToString(std::u16string_view html, std::u16string_view baseUri) {
  if (webView_) webkit_web_view_load_html(webView_, Utf8(html).c_str(), Utf8(baseUri).c_str());
}

void GtkHost::SetWebViewBackground(uint32_t colorref) {
  if (!webView_) return;
  GdkRGBA rgba = RgbaOf(colorref);
  webkit_web_view_set_background_color(webView_, &rgba);
}

// The setting belongs to the whole process, so the program's other GTK widgets follow it too.
void GtkHost::SetNativeTheme(bool dark) {
  // A select's open list is a GTK menu drawn with the application's theme variant.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// On false, factor keeps the value the caller gave it. A factor of 1.0 is 100 %.
bool GtkHost::GetZoom(double& factor) {
  if (!webView_) return false;
  factor = webkit_web_view_get_zoom_level(webView_);
  return true;
}

void GtkHost::SetZoom(double factor) {
  if (webView_) webkit_web_view_set_zoom_level(webView_, factor);
}

// No callback is passed, so neither the script's result nor an exception comes back. The null
// world is the page's own, the one where the shim defines __toolHostDeliver.
void GtkHost::ExecuteScript(std::u16string_view script) {
  if (!webView_) return;
  std::string source = Utf8(script);
  if (Tracing()) Trace("script " + source);
  webkit_web_view_evaluate_javascript(webView_, source.c_str(), static_cast<gssize>(source.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

#if WEBKIT_CHECK_VERSION(2, 40, 0)
namespace {

// A UTF-8 string argument, converted once into the variant's own memory. Control characters
// other than tab and line breaks become spaces, as in a host message's escaped text.
GVariant* TextArgument(std::u16string_view text) {
  // The length is worked out first so that the conversion can write straight into the memory the
  // variant will own. The extra byte is for the terminator.
  size_t size = text::Utf8LengthOf(text);
  char* bytes = static_cast<char*>(g_malloc(size + 1));
  size = text::Utf16ToUtf8Into(text, bytes);
  for (size_t i = 0; i < size; ++i) {  // written back unconditionally: the loop vectorizes
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Bytes of a multi-byte UTF-8 character are 0x80 or above, so this cannot damage one. U+0000
    // turns into a space as well; otherwise it would end the C string early.
    bytes[i] = c < 0x20 && c != '\t' && c != '\n' && c != '\r' ? ' ' : static_cast<char>(c);
  }
  bytes[size] = '\0';
  // The variant takes bytes over without a copy and releases them with g_free, which is why they
  // came from g_malloc.
  return g_variant_new_take_string(bytes);
}

// Units before the first one outside ASCII, four at a time.
size_t AsciiStart(std::u16string_view text) {
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    uint64_t word;
    // memcpy reads four units into one word without breaking alignment or aliasing rules.
    std::memcpy(&word, text.data() + i, sizeof word);
    // The mask covers bits 7 to 15 of each unit, so a set bit means a unit of 0x80 or more
    // somewhere in the four. The loop below then finds the exact place. For "abcdeé" the block
    // abcd passes, two units are left, and the loop stops at 5.
    if ((word & 0xFF80FF80FF80FF80ULL) != 0) break;
  }
  while (i < text.size() && text[i] < 0x80) ++i;
  return i;
}

}  // namespace
#endif

// A message travels as a function argument, not spliced into script text: the web process then
// has no multi-megabyte literal to parse, and the window process converts the text once.
void GtkHost::Deliver(std::u16string_view text, bool json) {
  if (!webView_) return;
  if (Tracing()) {
    // The trace shows the call with the text spliced in, although the newer branch below sends it
    // as an argument.
    std::u16string shown = json ? std::u16string(text) : JsQuoteAscii(text);
    Trace("script window.__toolHostDeliver&&window.__toolHostDeliver(" + Utf8(shown) + ");");
  }
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  // The dictionary's keys are the parameter names the function body sees, so "m" is the variable m
  // there. g_variant_dict_end builds the floating variant that the call takes over and empties the
  // dictionary on the stack.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "m", TextArgument(text));
  // Listeners get a parsed value for JSON and a plain string otherwise. The && test makes the call
  // do nothing in a document without the shim.
  const char* body = json ? "window.__toolHostDeliver&&window.__toolHostDeliver(JSON.parse(m));"
                          : "window.__toolHostDeliver&&window.__toolHostDeliver(m);";
  webkit_web_view_call_async_javascript_function(webView_, body, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
#else
  // Here the text does become part of the script: JSON as it stands, since it is a valid
  // expression, and plain text as a quoted literal.
  std::u16string shown = json ? std::u16string(text) : JsQuoteAscii(text);
  ExecuteScript(u"window.__toolHostDeliver&&window.__toolHostDeliver(" + shown + u");");
#endif
}

// Sends the JSON object head with one more field, key, holding text. With head {"id":7}, key
// "body" and text "hi é" the ASCII part is 3 units long: t is "hi ", u is "é", and the page gets
// {"id":7,"body":"hi é"}. A field of that name already in head is replaced.
void GtkHost::PostPageJsonWithText(std::u16string_view head, std::u16string_view key,
                                   std::u16string_view text) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  if (!webView_) return;
  if (Tracing()) {
    Trace("script window.__toolHostDeliver&&window.__toolHostDeliver(" +
          Utf8(JsonWithText(head, key, text)) + ");");
  }
  // The text is neither escaped nor parsed again: it becomes the object's last field as it is.
  // WebKit keeps an ASCII argument as a one-byte string, half the bytes of a two-byte one to
  // convert, serialize and send; a reply is mostly ASCII, so its ASCII start goes apart from the
  // rest and the page joins the two.
  const size_t ascii = AsciiStart(text);
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "h", TextArgument(head));
  g_variant_dict_insert_value(&args, "k", TextArgument(key));
  // The cut falls right before the first unit outside ASCII, so it cannot split a surrogate pair.
  g_variant_dict_insert_value(&args, "t", TextArgument(text.substr(0, ascii)));
  g_variant_dict_insert_value(&args, "u", TextArgument(text.substr(ascii)));
  // An all-ASCII text leaves u empty, and t is then used without joining.
  const char* body =
      "var d=JSON.parse(h);d[k]=u?t+u:t;window.__toolHostDeliver&&window.__toolHostDeliver(d);";
  webkit_web_view_call_async_javascript_function(webView_, body, -1, g_variant_dict_end(&args),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
#else
  PostPageJson(JsonWithText(head, key, text));
#endif
}

// json has to be valid. JSON.parse throws on anything else, and without a callback that error is
// not seen on this side.
void GtkHost::PostPageJson(std::u16string_view json) { Deliver(json, true); }

void GtkHost::PostPageString(std::u16string_view text) { Deliver(text, false); }

}  // namespace WebView2ToolHost
