/*
 * Gives the host a compile-time view of binary objects that the WebView2 runtime creates, so calls
 * go straight through their vtables without the SDK. Control starts at the loader entry point
 * typed at the end: its completion handler receives an environment, the environment creates a
 * controller for a window, and the controller yields the web view. The host then registers handler
 * objects on the controller and web view, and the runtime calls back their Invoke with an
 * arguments object to read or answer. Newer abilities sit on derived interfaces, reached through
 * QueryInterface with the ids near the end. Declaration order, parameter sizes and the calling
 * convention are the contract, so reordering, inserting or dropping a virtual method sends later
 * calls to the wrong function while still compiling.
 */
#pragma once
// The few WebView2 COM interfaces the host calls, declared here because no SDK header is part of
// the build. Written from Microsoft's public reference
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/<interface, lower case>).
// Each interface lists every method of its vtable in order, so the slots line up with the
// runtime's objects; methods the host never calls are declared with placeholder parameter types
// of the same size (pointers and tokens). Derived interfaces repeat nothing: C++ inheritance
// appends their slots after the base interface's, as COM does.
#include <objidl.h>
#include <unknwn.h>
#include "host/win32/win32_api.h"

namespace WebView2ToolHost::wv2 {

struct EventRegistrationToken {
  // Filled in by an add_ method and passed by value to the matching remove_ method. It must stay a
  // plain 8-byte value, because the runtime writes it through a pointer and reads it back as an
  // argument.
  __int64 value;
};

// COREWEBVIEW2_COLOR: passed by value.
struct Color {
  // Alpha comes first, so Color{255, 32, 32, 32} is an opaque dark grey and Color{0, 0, 0, 0} is
  // fully transparent. The four bytes travel as one 4-byte argument, so changing the order or
  // adding a field changes what the runtime reads.
  BYTE A, R, G, B;
};

// COREWEBVIEW2_KEY_EVENT_KIND
enum KeyEventKind : int {
  // The fixed int type keeps the enum at the 4 bytes the runtime writes through get_KeyEventKind.
  // Keys pressed while Alt is held arrive as the system kinds, as with WM_SYSKEYDOWN, so code that
  // tests for kKeyDown alone misses a shortcut such as Alt+Left.
  kKeyDown = 0,
  kKeyUp = 1,
  kSystemKeyDown = 2,
  kSystemKeyUp = 3,
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT
enum WebResourceContext : int { kResourceContextAll = 0 };

// COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND
enum HostResourceAccessKind : int { kAccessDeny = 0, kAccessAllow = 1, kAccessDenyCors = 2 };

// COREWEBVIEW2_PHYSICAL_KEY_STATUS
struct PhysicalKeyStatus {
  // The runtime fills this structure in the caller's memory: six 4-byte fields, 24 bytes in all.
  // BOOL is a 4-byte integer here, and replacing it with bool would shrink the structure and let
  // the runtime write past its end.
  UINT32 RepeatCount;
  UINT32 ScanCode;
  BOOL IsExtendedKey;
  // Menu is the Win32 name for the Alt key.
  BOOL IsMenuKeyDown;
  // TRUE on a key-down event means the key was already held, so this is an auto-repeat rather than
  // a fresh press.
  BOOL WasKeyDown;
  BOOL IsKeyReleased;
};

// The signatures below refer to one another in both directions, so the names must exist before the
// first interface. Incomplete types are enough, since they are used only through pointers until
// defined.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2ObjectCollectionView;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2NewWindowRequestedEventArgs;

// Slots the host never calls: a handler or any other interface pointer.
using AnyHandler = IUnknown;

// --- Completion and event handlers (the host implements these) ---

// icorewebview2createcorewebview2environmentcompletedhandler
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The result of creating an environment arrives here, not from the call that asked for it. Check
  // errorCode before using the pointer. By COM's rules an incoming pointer is borrowed for the
  // length of the call, so a handler that keeps it must AddRef it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Environment* environment) = 0;
};
// icorewebview2createcorewebview2controllercompletedhandler
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Same contract as the environment handler: test errorCode first, then AddRef the controller if
  // it is to outlive this call. Releasing the last reference to the controller would take the web
  // view with it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                           ICoreWebView2Controller* controller) = 0;
};
// icorewebview2acceleratorkeypressedeventhandler
struct ICoreWebView2AcceleratorKeyPressedEventHandler : IUnknown {
  // The sender is the controller, not the web view, because accelerator keys are a matter of the
  // hosting window. The decision is returned through put_Handled on args before Invoke returns.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender,
                                           ICoreWebView2AcceleratorKeyPressedEventArgs* args) = 0;
};
// icorewebview2zoomfactorchangedeventhandler
struct ICoreWebView2ZoomFactorChangedEventHandler : IUnknown {
  // The arguments carry no zoom value that this declaration exposes; the new factor is read from
  // the sender with get_ZoomFactor.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2Controller* sender, IUnknown* args) = 0;
};
// icorewebview2navigationcompletedeventhandler (the arguments are not looked at)
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  // Typing args as IUnknown keeps the pointer size right but hides its methods, so a handler
  // written against this declaration learns that a navigation ended, not whether it succeeded.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// icorewebview2contentloadingeventhandler: a new document is committed in the main frame (the
// arguments are not looked at)
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  // add_ContentLoading below takes AnyHandler, so an implementation of this interface is passed as
  // its IUnknown base. With single inheritance the address and vtable are the same, and the
  // runtime still finds Invoke in slot 3. The compiler cannot catch a handler of the wrong type
  // there.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// icorewebview2webmessagereceivedeventhandler
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
// icorewebview2webresourcerequestedeventhandler
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  // Raised only for requests that match a filter added with AddWebResourceRequestedFilter. The
  // handler answers by putting a response made by the environment on args; if it puts none, the
  // request goes on as usual.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
// icorewebview2navigationstartingeventhandler (top-level and frame navigations)
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // Both add_NavigationStarting and add_FrameNavigationStarting accept this type. The arguments do
  // not say which event raised the call, so code that treats frames differently needs separate
  // handler objects or its own flag.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
// icorewebview2newwindowrequestedeventhandler
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
// icorewebview2processfailedeventhandler
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
// icorewebview2addscripttoexecuteondocumentcreatedcompletedhandler
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id names the registered script and is what RemoveScriptToExecuteOnDocumentCreated expects.
  // It is an incoming string that belongs to the caller, so copy it to keep it and do not free it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

// --- Runtime objects (the host calls these) ---

// icorewebview2environment
struct ICoreWebView2Environment : IUnknown {
  // IUnknown fills slots 0 to 2, so this is slot 3, the first one of the interface's own. The
  // returned HRESULT only says whether the request was accepted; the controller, or a later
  // failure, comes through the handler.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Builds the object that a WebResourceRequested handler hands to put_Response. Several headers
  // go into the one string, separated by line breaks. The response comes back with a reference
  // that the caller must release after handing it on.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
      IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
      ICoreWebView2WebResourceResponse** response) = 0;
  // Strings returned through LPWSTR* in this file, here and in the argument objects, are allocated
  // by the runtime, and the caller frees them with CoTaskMemFree. LPCWSTR parameters stay the
  // property of whoever passes them.
  virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
      AnyHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(
      EventRegistrationToken token) = 0;
};

// icorewebview2controller
struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  // Visibility is separate from that of the parent window: hiding or minimising the parent does
  // not set it, so the host has to pass the state on.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // The rectangle is in the parent window's client coordinates, and the web view does not follow
  // the parent's size by itself. RECT is passed by value, so the parameter cannot be replaced by a
  // pointer type in the declaration.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  // A factor, not a percentage: 1.0 is 100 % and 1.25 is 125 %. A change made here can also raise
  // ZoomFactorChanged, so a handler that writes the factor back should compare first to avoid
  // going round in circles.
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(
      ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  // Applies size and zoom in one step, so the page is not laid out once with the new bounds and
  // the old zoom and then again.
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  // The plain int stands in for the runtime's enumeration, which has the same 4-byte size.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(AnyHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(AnyHandler* handler,
                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(AnyHandler* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // The runtime does not see the parent window move. This tells it to place things such as
  // drop-down lists and tooltips again, which would otherwise appear at the old position.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down explicitly instead of leaving it to the last Release. Take what is
  // still needed from the web view before this call, as its methods fail afterwards.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Slot 25, the last of this interface's 23 methods. The pointer comes back with a reference the
  // caller must release.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// icorewebview2controller2
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  // Slot 26, directly after get_CoreWebView2 in the base. A method added to the base by mistake
  // would push this call one slot too far.
  virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color color) = 0;
};

// icorewebview2
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts the navigation. For a page that loads normally, NavigationStarting, ContentLoading
  // and NavigationCompleted follow in that order, so handlers meant to see the first page must be
  // added before this call.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(AnyHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(AnyHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(AnyHandler* handler,
                                                       EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  // Covers navigations inside frames, which do not raise NavigationStarting. A rule about where
  // pages may go has to be registered on both events to cover both.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(
      EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(
      AnyHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(
      EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(AnyHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(AnyHandler* handler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
      ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Registration is asynchronous. The script runs in documents created after it completes, so a
  // navigation that depends on the script should wait for the handler's Invoke; otherwise the
  // first document can appear without it.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript, AnyHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int imageFormat, IStream* imageStream,
                                                   AnyHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text must already be valid JSON, and the page receives the parsed value. Posting {"a":1}
  // gives the page an object with this method, but a seven-character string with
  // PostWebMessageAsString.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR methodName,
                                                               LPCWSTR parametersAsJson,
                                                               AnyHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                                     IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Raised when the page asks for another window, as with window.open. Without a handler that
  // marks the request handled, the runtime opens a window of its own.
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(AnyHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
      AnyHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(
      EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;
  // The handler alone receives nothing: at least one filter from AddWebResourceRequestedFilter
  // must match as well. Both should be in place before the navigation whose requests are to be
  // answered.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
      LPCWSTR uri, WebResourceContext resourceContext) = 0;
  // Pass the same URI pattern and context that were given when the filter was added; this is how
  // the runtime finds the one to remove.
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
      LPCWSTR uri, WebResourceContext resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(AnyHandler* handler,
                                                             EventRegistrationToken* token) = 0;
  // The last of 58 methods, in slot 60. The derived interfaces below count on from here, which is
  // why the methods that are never called still have to be listed.
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// icorewebview2_2
struct ICoreWebView2_2 : ICoreWebView2 {
  // Slot 61. No id is declared for this level, so it serves as the link between ICoreWebView2 and
  // ICoreWebView2_3: its seven methods take slots 61 to 67 and are reachable through a pointer to
  // the latter.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
      AnyHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(
      EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(IUnknown* request) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(AnyHandler* handler,
                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CookieManager(IUnknown** cookieManager) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};

// icorewebview2_3
struct ICoreWebView2_3 : ICoreWebView2_2 {
  // Slot 68. Suspending is refused while the controller is visible, so put_IsVisible(FALSE) has to
  // come first.
  virtual HRESULT STDMETHODCALLTYPE TrySuspend(AnyHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
  // Slot 71: 68 for TrySuspend plus three. Serves a folder's files under a made-up host name, so a
  // request for /a/b.js on that host reads a\b.js below folderPath. The access kind governs use of
  // these files by pages from other origins: kAccessDenyCors refuses CORS requests such as fetch
  // but still lets them load as ordinary subresources.
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR hostName, LPCWSTR folderPath, HostResourceAccessKind accessKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};

// icorewebview2settings
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;
  // A change applies from the next top-level navigation, not to the document already loaded, so
  // settings belong before the first Navigate.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;
  // With FALSE, messages from the page no longer reach WebMessageReceived, so a host that talks to
  // its page depends on this being on.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;
  // Governs the user's own zooming, such as Ctrl with the mouse wheel. put_ZoomFactor on the
  // controller works either way.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;
};

// icorewebview2acceleratorkeypressedeventargs
struct ICoreWebView2AcceleratorKeyPressedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventKind(KeyEventKind* keyEventKind) = 0;
  // The code names the key, not the character: F is 0x46 with or without Shift. Ctrl and Shift are
  // not part of it and must be asked for separately, for example with GetKeyState.
  virtual HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* virtualKey) = 0;
  // Has the layout of the lParam of WM_KEYDOWN and stays 32 bits wide in a 64-bit process. For
  // example 0x40210001 holds repeat count 1 in the low 16 bits, scan code 0x21 in bits 16 to 23,
  // and bit 30 set for a key already down. PhysicalKeyStatus gives the same facts as RepeatCount
  // 1, ScanCode 33 and WasKeyDown TRUE.
  virtual HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(PhysicalKeyStatus* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  // TRUE keeps the key from the page and from the browser's own shortcuts. It has to be set during
  // Invoke, since the runtime reads it on return.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// icorewebview2webmessagereceivedeventargs
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The URI of the document that sent the message. A page can navigate elsewhere, so a handler
  // that acts on messages can use this to tell which document is speaking.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  // Succeeds only if the page posted a string, so the HRESULT must be checked before the output is
  // used. For a posted hi this gives the two letters, while get_WebMessageAsJson gives them with
  // the JSON quotation marks around them.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// icorewebview2webmessagereceivedeventargs2
struct ICoreWebView2WebMessageReceivedEventArgs2 : ICoreWebView2WebMessageReceivedEventArgs {
  // Carries objects such as files that the page posted along with the message. The arguments
  // arrive typed as the base interface, so this one must be queried for, and the query fails on a
  // runtime that does not know it. The collection can be null when nothing was attached.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalObjects(
      ICoreWebView2ObjectCollectionView** value) = 0;
};

// icorewebview2objectcollectionview
struct ICoreWebView2ObjectCollectionView : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) = 0;
  // Valid indexes run from 0 to the count minus one. Entries come back as IUnknown because their
  // types can differ; query each for the expected interface, such as ICoreWebView2File, and
  // release both pointers.
  virtual HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) = 0;
};

// icorewebview2navigationstartingeventargs
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  // A server redirect raises the event again under the same navigation id, so a check on the URI
  // has to run each time and not just for the first address.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(
      ICoreWebView2HttpRequestHeaders** headers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // TRUE stops the navigation before the document is replaced. It must be set before Invoke
  // returns, as these arguments offer no deferral.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;
};

// icorewebview2newwindowrequestedeventargs
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // In this interface put_ comes before get_, for NewWindow and for Handled, unlike the pairs
  // elsewhere in the file. The order is the runtime's: swapping them for consistency would make a
  // put_ call land on a getter, which would treat the value as an address to write to.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  // TRUE with no new window set suppresses the popup, leaving the host free to deal with the URI
  // itself, for instance by opening it in the default browser.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** features) = 0;
};

// COREWEBVIEW2_PROCESS_FAILED_KIND (the kinds the host looks at)
enum ProcessFailedKind : int { kBrowserProcessExited = 0, kRenderProcessExited = 1 };

// icorewebview2processfailedeventargs
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  // The runtime can report kinds beyond the two named constants. The enum's fixed int type can
  // hold them, so a switch needs a default. After kBrowserProcessExited the web view is gone and
  // must be created anew, while after kRenderProcessExited the object still exists and can be
  // reloaded.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

// icorewebview2file
struct ICoreWebView2File : IUnknown {
  // Gives the full path on disk of a file the page handed over, which page script itself cannot
  // read from a File object.
  virtual HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* path) = 0;
};

// icorewebview2webresourcerequestedeventargs
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Needed when the answer is not ready by the time Invoke returns. The runtime then waits until
  // the deferral is completed; this declaration returns it as IUnknown, so completing it would
  // first require its real interface to be declared.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(WebResourceContext* context) = 0;
};

// icorewebview2httprequestheaders
struct ICoreWebView2HttpRequestHeaders : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR name, IUnknown** iterator) = 0;
  virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIterator(IUnknown** iterator) = 0;
};

// icorewebview2webresourcerequest
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
  // The same header interface also serves NavigationStarting, so a change to its slots affects
  // both paths.
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// icorewebview2webresourceresponse: created by the environment and handed on unchanged.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// Interface ids, as the reference pages give them.
inline constexpr IID IID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// The interfaces above carry no uuid attribute, so __uuidof cannot supply their ids and these
// constants have to be passed to QueryInterface. Each must be paired with its own interface type:
// a mismatch compiles, and the returned pointer then has a different vtable from the one the calls
// assume.
inline constexpr IID IID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// An installed runtime without this interface answers the query with E_NOINTERFACE, so the
// background colour has to be treated as optional or the failure handled.
inline constexpr IID IID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr IID IID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// One query with this id gives access to the methods of ICoreWebView2 and ICoreWebView2_2 too,
// because their slots come first in the same vtable.
inline constexpr IID IID_ICoreWebView2_3 = {
    0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
inline constexpr IID IID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventArgs = {
    0x9f760f8a, 0xfb79, 0x42be, {0x99, 0x90, 0x7b, 0x56, 0x90, 0x0f, 0xa9, 0xc7}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs2 = {
    0x06fc7ab7, 0xc90c, 0x4297, {0x93, 0x89, 0x33, 0xca, 0x01, 0xcf, 0x6d, 0x5e}};
inline constexpr IID IID_ICoreWebView2ObjectCollectionView = {
    0x0f36fd87, 0x4f69, 0x4415, {0x98, 0xda, 0x88, 0x8f, 0x89, 0xfb, 0x9a, 0x33}};
inline constexpr IID IID_ICoreWebView2File = {
    0xf2c19559, 0x6bc1, 0x4583, {0xa7, 0x57, 0x90, 0x02, 0x1b, 0xe9, 0xaf, 0xec}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr IID IID_ICoreWebView2WebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr IID IID_ICoreWebView2HttpRequestHeaders = {
    0xe86cac0e, 0x5523, 0x465c, {0xb5, 0x36, 0x8f, 0xb9, 0xfc, 0x8c, 0x8c, 0x60}};
inline constexpr IID IID_ICoreWebView2WebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
// From here the list includes ids of handlers, where the roles are reversed: the runtime may query
// the host's object, whose QueryInterface should accept IID_IUnknown and its own handler id,
// AddRef on success, and otherwise set the output to null and return E_NOINTERFACE.
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xb29c7e28, 0xfa79, 0x41a8, {0x8e, 0x44, 0x65, 0x81, 0x1c, 0x76, 0xdc, 0xb2}};
inline constexpr IID IID_ICoreWebView2ZoomFactorChangedEventHandler = {
    0xb52d71d6, 0xc4df, 0x4543, {0xa9, 0x0c, 0x64, 0xa3, 0xe6, 0x0f, 0x38, 0xcb}};
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID IID_ICoreWebView2ContentLoadingEventHandler = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

// The loader's entry point (WebView2Loader.dll): no options object is ever passed.
using CreateEnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace WebView2ToolHost::wv2
