/*
 * Implements the Win32 side of the tool host: a frameless main window that holds a web view, plus
 * a small splash window shown during start. CreateMainWindow registers the classes and creates the
 * window cloaked or hidden, CreateSplash centres the splash over it, and Uncloak later reveals it.
 * Both window procedures find their Win32Host through GWLP_USERDATA, which WM_NCCREATE fills from
 * the creation parameter. Window messages then go to MainProc, which handles framing and sizing
 * itself and passes timers, close requests and host messages to the engine. RunLoop pumps messages
 * until WM_DESTROY posts the quit message.
 */
#include "host/win32/win32_api.h"

#include <windowsx.h>

#include <algorithm>

#include "host/core/frame.h"
#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/names.h"
#include "host/core/runner.h"
#include "host/win32/dwm_compat.h"
#include "host/win32/shell_win32.h"
#include "host/win32/wide.h"
#include "host/win32/win32_host.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

// Timer ids belong to one window, so this id on the splash cannot collide with an id used on the
// main window. A 30 ms interval gives about 33 frames a second.
constexpr UINT kSplashTimer = 1;
constexpr UINT kSplashFrameMs = 30;

// Swaps the byte order, because a COLORREF keeps red in the lowest byte: 0x4C8DFF becomes
// 0x00FF8D4C. Values that are already COLORREFs, such as borderColor_, must not pass through here.
COLORREF Rgb(uint32_t rrggbb) {
  return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF);
}

// Uses the stock DC brush with its colour set per call, so there is no brush to create or delete.
// The right and bottom edges are exclusive, and an empty or inverted rectangle draws nothing.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF color) {
  if (right <= left || bottom <= top) return;
  RECT r{left, top, right, bottom};
  SetDCBrushColor(dc, color);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Edge and corner codes make the system run its own resize loop with the matching cursor. Any
// other code becomes HTCLIENT, so the frame's hit test never yields a caption.
LRESULT HitCodeOf(HitCode code) {
  switch (code) {
    case HitCode::Left: return HTLEFT;
    case HitCode::Right: return HTRIGHT;
    case HitCode::Top: return HTTOP;
    case HitCode::TopLeft: return HTTOPLEFT;
    case HitCode::TopRight: return HTTOPRIGHT;
    case HitCode::Bottom: return HTBOTTOM;
    case HitCode::BottomLeft: return HTBOTTOMLEFT;
    case HitCode::BottomRight: return HTBOTTOMRIGHT;
    default: return HTCLIENT;
  }
}

// Called once per monitor during Monitors(). A monitor whose details cannot be read is skipped,
// and TRUE is still returned because FALSE would end the enumeration early.
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  auto* list = reinterpret_cast<MonitorList*>(data);
  const RECT& m = info.rcMonitor;
  const RECT& w = info.rcWork;
  list->push_back({{m.left, m.top, m.right, m.bottom},
                   {w.left, w.top, w.right, w.bottom},
                   (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

}  // namespace

// The returned view points straight into the loaded module, so nothing is copied or freed, and it
// stays valid only while that module is loaded. A missing or empty resource gives an empty view.
// The bytes are not zero-terminated.
std::string_view ResourceBytes(HINSTANCE instance, int number, LPCWSTR type) {
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(number), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(instance, found);
  DWORD size = SizeofResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data || size == 0) return {};
  return std::string_view(static_cast<const char*>(data), size);
}

// services_ receives a callback rather than a handle because no window exists yet; each call reads
// the current value of window_.
Win32Host::Win32Host(HostEngine& engine, const HostConfig& config, InstanceGate gate)
    : engine_(engine),
      config_(config),
      gate_(std::move(gate)),
      services_([this] { return window_.load(); }, config.mediaHost ? config.mediaHost : u"") {
  instance_ = config.instance ? static_cast<HINSTANCE>(const_cast<void*>(config.instance))
                              : GetModuleHandleW(nullptr);
  wchar_t trace[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"QUENLAR_HOST_TRACE", trace, MAX_PATH);
  // On success the result is the length without the terminator; when the buffer is too small it is
  // the size needed. The upper bound therefore rejects a path that did not fit, and zero means the
  // variable is unset or empty.
  if (n > 0 && n < MAX_PATH) {
    // Append access puts each write at the end of the file, and the share modes let another
    // process write to the same trace. A failed open leaves INVALID_HANDLE_VALUE, which turns
    // Trace into a no-op.
    trace_ = CreateFileW(trace, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
}

// The icons were loaded without LR_SHARED, so this object owns them and has to destroy them.
Win32Host::~Win32Host() {
  if (trace_ != INVALID_HANDLE_VALUE) CloseHandle(trace_);
  if (iconBig_) DestroyIcon(iconBig_);
  if (iconSmall_) DestroyIcon(iconSmall_);
}

// Writes one line holding the milliseconds since system start and the event, such as "81234
// splash". The line goes out in a single WriteFile call, and a failed write is ignored.
void Win32Host::Trace(std::string_view event) {
  if (trace_ == INVALID_HANDLE_VALUE) return;
  std::string line = std::to_string(GetTickCount64()) + " " + std::string(event) + "\n";
  DWORD written = 0;
  WriteFile(trace_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string_view Win32Host::RawData(int32_t number) {
  return ResourceBytes(instance_, number, MAKEINTRESOURCEW(10));  // RT_RCDATA
}
// The icon group's directory: present when the window has an icon to load.
std::string_view Win32Host::IconData(int32_t number) {
  return ResourceBytes(instance_, number, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
}
std::string_view Win32Host::BridgeScript() { return RawData(kBridgeResource); }
std::string_view Win32Host::StyleSheet() { return RawData(kStyleResource); }

// The enumeration runs to its end before the call returns, so passing the address of the local
// list is sound.
MonitorList Win32Host::Monitors() {
  MonitorList list;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

bool Win32Host::RegisterWindowClasses(const MainWindowSetup& setup) {
  // backgroundColor is used as a COLORREF directly. Once registration succeeds the class owns this
  // brush, so it must not be deleted after that.
  classBrush_ = CreateSolidBrush(setup.backgroundColor);
  std::wstring className = Wide(setup.className);
  WNDCLASSEXW main{};
  main.cbSize = sizeof(main);
  main.lpfnWndProc = MainWindowProc;
  main.hInstance = instance_;
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main.hbrBackground = classBrush_;
  main.lpszClassName = className.c_str();
  if (!setup.icon.empty()) {
    // LoadIconW returns a shared icon, which must not be destroyed, unlike the ones SetIcons
    // loads.
    main.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(config_.iconResource));
    main.hIconSm = main.hIcon;
  }
  if (!RegisterClassExW(&main)) {
    // The error is read before DeleteObject, which could overwrite it. The brush is freed on every
    // failure because no class took it over. A class that already exists is accepted, so
    // registering twice still succeeds.
    DWORD error = GetLastError();
    DeleteObject(classBrush_);
    classBrush_ = nullptr;
    if (error != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  splashClassName_ = SplashClassName(setup.className);
  std::wstring splashName = Wide(splashClassName_);
  WNDCLASSEXW splash{};
  splash.cbSize = sizeof(splash);
  splash.style = CS_HREDRAW | CS_VREDRAW;
  splash.lpfnWndProc = SplashWindowProc;
  splash.hInstance = instance_;
  splash.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  splash.lpszClassName = splashName.c_str();
  // The splash is optional: an empty class name makes CreateSplash return at once, and the main
  // window still starts.
  if (!RegisterClassExW(&splash) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    splashClassName_.clear();
  return true;
}

bool Win32Host::CreateMainWindow(const MainWindowSetup& setup) {
  // These values are stored before the window is created because messages sent during creation and
  // the setup calls below can already read them.
  borderColor_ = setup.backgroundColor;
  windowTitle_ = setup.title;
  minWidth_ = setup.minWidth;
  minHeight_ = setup.minHeight;
  if (!RegisterWindowClasses(setup)) return false;
  std::wstring className = Wide(setup.className);
  std::wstring title = Wide(setup.title);
  const Rect& rect = setup.rect;
  // Passing this lets MainWindowProc set window_ while CreateWindowExW is still running, which is
  // why the code below can use window_. The thick frame and the minimize and maximize boxes keep
  // system sizing and maximizing available, although WM_NCCALCSIZE removes the visible frame.
  HWND window = CreateWindowExW(
      WS_EX_APPWINDOW, className.c_str(), title.c_str(),
      WS_POPUP | WS_CLIPCHILDREN | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, rect.left,
      rect.top, rect.Width(), rect.Height(), nullptr, nullptr, instance_, this);
  if (!window) return false;
  DragAcceptFiles(window_, TRUE);
  // File drops and the hand-over from a start without elevation reach an elevated window.
  for (UINT message : {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA), 0x0049u})
    ChangeWindowMessageFilterEx(window_, message, MSGFLT_ALLOW, nullptr);
  SetIcons();
  MARGINS margins{1, 1, 1, 1};
  DwmExtendFrameIntoClientArea(window_, &margins);
  dwm::Set<DWORD>(window_, dwm::kWindowCornerPreference, dwm::kCornerRound);
  dwm::Set<BOOL>(window_, dwm::kUseImmersiveDarkMode, TRUE);
  dwm::Set<COLORREF>(window_, dwm::kBorderColor, borderColor_);
  dwm::Set<DWORD>(window_, DWMWA_NCRENDERING_POLICY, DWMNCRP_DISABLED);
  // Moves and resizes nothing. SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE with a true
  // wParam, which MainProc answers by turning the whole window into client area; the message sent
  // during creation has a false wParam and gets default handling.
  SetWindowPos(window_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
  // Cloaking can fail, so the result is remembered: it decides whether the window may be shown now
  // and whether Uncloak waits for the compositor.
  cloaked_ = SUCCEEDED(dwm::Set<BOOL>(window_, DWMWA_CLOAK, TRUE));
  dwm::Set<BOOL>(window_, DWMWA_TRANSITIONS_FORCEDISABLED, TRUE);
  Trace(cloaked_ ? "window cloaked" : "window hidden");
  // Cloaked, the window is shown to the system but not on screen; otherwise it stays hidden
  // until the reveal.
  if (cloaked_) ::ShowWindow(window_, SW_SHOWNOACTIVATE);
  Trace("window");
  return true;
}

// Runs at creation and again from Uncloak. Once the big icon is loaded, later calls only send the
// kept handles again. The window does not take ownership of them, so they must outlive its use of
// them.
void Win32Host::SetIcons() {
  if (config_.iconResource <= 0 || IconData(config_.iconResource).empty()) return;
  if (!iconBig_) {
    iconBig_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(config_.iconResource),
                                             IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                             GetSystemMetrics(SM_CYICON), 0));
    iconSmall_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(config_.iconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  }
  if (iconBig_) SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconBig_));
  if (iconSmall_)
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconSmall_));
}

void Win32Host::CreateSplash() {
  // splash_ is set by SplashWindowProc during creation, so a second call while the splash exists
  // does nothing.
  if (splash_ || splashClassName_.empty() || !window_) return;
  RECT r;
  GetWindowRect(window_, &r);
  // Centres the splash over the main window: with edges at 100 and 1100, x is 100 + (1000 -
  // kSplashWidth) / 2. A window narrower than the splash gives a negative offset, which still
  // centres it.
  int x = r.left + (r.right - r.left - kSplashWidth) / 2;
  int y = r.top + (r.bottom - r.top - kSplashHeight) / 2;
  std::wstring className = Wide(splashClassName_);
  HWND splash = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST,
                                className.c_str(), L"", WS_POPUP, x, y, kSplashWidth,
                                kSplashHeight, nullptr, nullptr, instance_, this);
  if (!splash) return;
  dwm::Set<DWORD>(splash, dwm::kWindowCornerPreference, dwm::kCornerRound);
  dwm::Set<COLORREF>(splash, dwm::kBorderColor, Rgb(0x30353F));
  ::ShowWindow(splash, SW_SHOWNOACTIVATE);
  // Paints right away, so the splash has content even before the message loop runs.
  UpdateWindow(splash);
  ::SetTimer(splash, kSplashTimer, kSplashFrameMs, nullptr);
  Trace("splash");
}

// Redraws the whole splash on each frame, background first, so no earlier erase is needed.
// Positions are fixed pixels from the left and top, while the right edge and the progress track
// follow w and h.
void Win32Host::PaintSplash(HDC dc, int w, int h) {
  Fill(dc, 0, 0, w, h, Rgb(0x17191E));
  Fill(dc, 0, 0, w, 3, Rgb(0x4C8DFF));
  if (config_.iconResource > 0) {
    if (HICON icon = static_cast<HICON>(LoadImageW(
            instance_, MAKEINTRESOURCEW(config_.iconResource), IMAGE_ICON, 48, 48, 0))) {
      // The icon covers x from 30 to 78, which leaves 18 pixels before the text column at 96.
      DrawIconEx(dc, 30, 34, icon, 48, 48, 0, nullptr, DI_NORMAL);
      DestroyIcon(icon);
    }
  }
  SetBkMode(dc, TRANSPARENT);
  // A negative height asks for a character height, so the glyphs are 21 pixels tall without the
  // font's internal leading.
  HFONT title = CreateFontW(-21, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH, L"Microsoft YaHei UI");
  HFONT subtitle = CreateFontW(-13, 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH, L"Microsoft YaHei UI");
  HGDIOBJ previous = SelectObject(dc, title);
  SetTextColor(dc, Rgb(0xF5F7FB));
  std::wstring text = Wide(windowTitle_);
  RECT titleRect{96, 36, w - 24, 68};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &titleRect,
            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, subtitle);
  SetTextColor(dc, Rgb(0xA6B0BF));
  RECT subRect{96, 72, w - 24, 98};
  const wchar_t kStarting[] = L"正在启动，请稍候…";
  DrawTextW(dc, kStarting, -1, &subRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  Fill(dc, 30, h - 28, w - 30, h - 24, Rgb(0x2C3038));
  // The bar's position comes from the clock and not from a frame count, so late or merged timer
  // ticks do not slow the animation.
  SplashBar bar = SplashBarAt(GetTickCount64(), w);
  if (bar.right > bar.left) {
    Fill(dc, bar.left, h - 28, bar.right, h - 24, Rgb(0x4C8DFF));
    Fill(dc, bar.highlightLeft, h - 28, bar.highlightRight, h - 24, Rgb(0x9CC0FF));
  }
  // The original font goes back first, because a font must not be deleted while it is selected
  // into a device context.
  SelectObject(dc, previous);
  DeleteObject(title);
  DeleteObject(subtitle);
}

// Fits the web view to the client area. Unless maximized, it is inset by kBandWidth on each side:
// a client width of 1000 leaves 1000 - 2 * kBandWidth. The uncovered band belongs to the main
// window, so it receives the hit tests for resizing and shows borderColor_. A minimized window is
// skipped, since its client size is meaningless.
void Win32Host::UpdateWebViewBounds() {
  if (!controller_ || !window_ || ::IsIconic(window_)) return;
  RECT r;
  GetClientRect(window_, &r);
  if (!::IsZoomed(window_)) InflateRect(&r, -kBandWidth, -kBandWidth);
  Rect bounds{r.left, r.top, r.right, r.bottom};
  // Unchanged bounds are not sent again; while boundsValid_ is false, the call goes through
  // regardless.
  if (boundsValid_ && bounds == lastBounds_) return;
  lastBounds_ = bounds;
  boundsValid_ = true;
  controller_->put_Bounds(r);
}

// Ticks arrive in MainProc and go to the engine's OnTimer, except for kSizingTimer, so callers
// must not use that id. Setting an id that is already running restarts it with the new interval.
void Win32Host::SetTimer(int id, int32_t ms) {
  if (window_) ::SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(ms), nullptr);
}

void Win32Host::KillTimer(int id) {
  if (window_) ::KillTimer(window_, static_cast<UINT_PTR>(id));
}

void Win32Host::PostMessage(uint32_t message, void* payload) {
  // A run result that cannot be posted (the window is gone) is freed here: the runner has
  // handed it over.
  HWND window = window_.load();
  // The handle was read once, so the null test and the post see the same value even if window_
  // changes in between.
  if ((!window || !::PostMessageW(window, message, 0, reinterpret_cast<LPARAM>(payload))) &&
      message == kMsgRunResult) {
    delete static_cast<RunResult*>(payload);
  }
}

void Win32Host::DestroySplash() {
  // splash_ is cleared before the window is destroyed, so a nested call finds nothing to do and
  // the WM_NCDESTROY handler has no pointer left to reset.
  HWND splash = splash_;
  splash_ = nullptr;
  if (!splash) return;
  ::KillTimer(splash, kSplashTimer);
  if (IsWindow(splash)) ::DestroyWindow(splash);
}

// The colour is a COLORREF and is kept even without a window. The repaint is needed because the
// same colour fills the band around the web view.
void Win32Host::SetBorderColor(uint32_t colorref) {
  borderColor_ = colorref;
  if (!HasWindow()) return;
  dwm::Set<COLORREF>(window_, dwm::kBorderColor, colorref);
  InvalidateRect(window_, nullptr, TRUE);
}

// Reveals the main window. Icons, frame policy and border are set while it is still cloaked, and
// DwmFlush waits for the compositor so that they are in place before the first visible frame. The
// cloak goes before the web view is made visible. A window that could not be cloaked still needs
// ShowWindow to appear.
void Win32Host::Uncloak() {
  SetIcons();
  dwm::Set<DWORD>(window_, DWMWA_NCRENDERING_POLICY, DWMNCRP_USEWINDOWSTYLE);
  dwm::Set<COLORREF>(window_, dwm::kBorderColor, borderColor_);
  if (cloaked_) DwmFlush();
  dwm::Set<BOOL>(window_, DWMWA_CLOAK, FALSE);
  cloaked_ = false;
  if (controller_) controller_->put_IsVisible(TRUE);
  Trace("revealed");
}

void Win32Host::ShowWindow(ShowCommand command) {
  if (!window_) return;
  int show = SW_SHOW;
  switch (command) {
    case ShowCommand::Show: show = SW_SHOW; break;
    case ShowCommand::Maximize: show = SW_SHOWMAXIMIZED; break;
    case ShowCommand::Restore: show = SW_RESTORE; break;
    case ShowCommand::Minimize: show = SW_MINIMIZE; break;
  }
  ::ShowWindow(window_, show);
}

// Turns window transitions back on; CreateMainWindow disabled them so that the first appearance is
// not animated.
void Win32Host::Activate() {
  if (!window_) return;
  SetForegroundWindow(window_);
  dwm::Set<COLORREF>(window_, dwm::kBorderColor, borderColor_);
  dwm::Set<BOOL>(window_, DWMWA_TRANSITIONS_FORCEDISABLED, FALSE);
}

bool Win32Host::IsPrimaryButtonDown() {
  // GetAsyncKeyState reports physical buttons, so with swapped buttons the primary one is the
  // right. The high bit means it is down at this moment.
  int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(button) & 0x8000) != 0;
}

void Win32Host::BeginMove() {
  if (!window_) return;
  // Capture must be released first, or the system's move loop would not get the mouse. The message
  // then makes the system start a caption drag, and SendMessageW returns only when that loop ends.
  // WM_EXITSIZEMOVE saves the placement on the way.
  ReleaseCapture();
  SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void Win32Host::DestroyWindow() {
  // Runs WM_DESTROY and WM_NCDESTROY before returning, so window_ is already null afterwards. It
  // must run on the thread that created the window.
  if (HasWindow()) ::DestroyWindow(window_);
}

// rcNormalPosition is the restored rectangle even while the window is maximized or minimized.
// restoreToMaximized tells whether a minimized window would come back maximized. On failure
// placement is left untouched.
bool Win32Host::GetPlacement(WindowPlacement& placement) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  if (!window_ || !GetWindowPlacement(window_, &wp)) return false;
  const RECT& r = wp.rcNormalPosition;
  placement.normal = {r.left, r.top, r.right, r.bottom};
  placement.maximized = ::IsZoomed(window_) != 0;
  placement.minimized = wp.showCmd == SW_SHOWMINIMIZED;
  placement.restoreToMaximized = (wp.flags & WPF_RESTORETOMAXIMIZED) != 0;
  return true;
}

// Blocks until the user closes the box, but the box runs its own message loop, so the window
// procedures and engine callbacks can still run meanwhile.
void Win32Host::ShowError(std::u16string_view text, std::u16string_view caption) {
  Trace("error-box");
  std::wstring body = Wide(text), title = Wide(caption);
  MessageBoxW(HasWindow() ? window_.load() : nullptr, body.c_str(), title.c_str(), MB_ICONERROR | MB_OK);
  Trace("error-box-closed");
}

void Win32Host::RunLoop() {
  MSG message;
  // The result is 0 for WM_QUIT and -1 for an error, and both end the loop. The null window filter
  // lets it serve the main window and the splash alike.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// --- Window procedures ---

LRESULT CALLBACK Win32Host::MainWindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // Messages sent before this one find no host and get default handling. Returning FALSE makes
  // CreateWindowExW fail.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32Host*>(create->lpCreateParams);
    if (!self) return FALSE;
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) {
    // A run result that arrives without a host is still freed.
    if (message == kMsgRunResult) delete reinterpret_cast<RunResult*>(lParam);
    return DefWindowProcW(window, message, wParam, lParam);
  }
  // This is the window's last message. Clearing window_ here makes later PostMessage calls fail
  // cleanly and free their run result.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->MainProc(message, wParam, lParam);
}

LRESULT Win32Host::MainProc(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND w = window_;
  switch (message) {
    case WM_NCCALCSIZE:
      if (wParam) return 0;  // the whole window is client area
      break;
    case WM_NCHITTEST: {
      // The macros keep the sign, which matters on monitors left of or above the primary one: x =
      // -200 arrives as 0xFF38, which LOWORD would read as 65336.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(w, &p);
      RECT r;
      GetClientRect(w, &r);
      return HitCodeOf(HitTest(p.x, p.y, r.right - r.left, r.bottom - r.top, ::IsZoomed(w)));
    }
    case WM_NCACTIVATE:
      // No default processing: the system draws nothing of its own.
      dwm::Set<COLORREF>(w, dwm::kBorderColor, borderColor_);
      // TRUE lets the activation change proceed; FALSE would block deactivation.
      return TRUE;
    case WM_NCPAINT:
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION) {
        ::ShowWindow(w, ::IsZoomed(w) ? SW_RESTORE : SW_SHOWMAXIMIZED);
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(w, &r);
      // Uses the current border colour, because the class brush keeps the one from registration.
      Fill(reinterpret_cast<HDC>(wParam), r.left, r.top, r.right, r.bottom, borderColor_);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT r;
      GetClientRect(w, &r);
      Fill(dc, r.left, r.top, r.right, r.bottom, borderColor_);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = minWidth_;
      info->ptMinTrackSize.y = minHeight_;
      return 0;
    }
    case WM_SIZE:
      // While the sizing timer runs, its ticks do the layout instead. If the timer could not be
      // started the flag stays false, and each WM_SIZE updates directly.
      if (!sizingTimerActive_) UpdateWebViewBounds();
      return 0;
    case WM_SIZING:
      // During a drag-resize the web view follows at most every 15 ms.
      if (!sizingTimerActive_ && ::SetTimer(w, kSizingTimer, 15, nullptr))
        sizingTimerActive_ = true;
      return TRUE;
    case WM_EXITSIZEMOVE:
      if (sizingTimerActive_) {
        ::KillTimer(w, kSizingTimer);
        sizingTimerActive_ = false;
      }
      // The last size change may have come after the last tick, so the final bounds are applied
      // here.
      UpdateWebViewBounds();
      // The system reports the end of every move or resize: the placement is saved at once.
      SaveWindowPlacement(engine_.Host(), *this);
      Trace("placement-saved");
      return 0;
    case WM_TIMER:
      if (wParam == kSizingTimer) {
        UpdateWebViewBounds();
      } else {
        engine_.OnTimer(static_cast<int>(wParam));
      }
      return 0;
    case WM_CLOSE:
      // Skipping default processing keeps the window open; it closes only when DestroyWindow is
      // called.
      engine_.OnCloseRequest();
      return 0;
    case WM_SETFOCUS:
      // The window's focus belongs to the page inside it.
      if (controller_) controller_->MoveFocus(0);  // programmatic
      return 0;
    case WM_ENDSESSION:
      // A false wParam means the session is not ending after all. When it is, the process may be
      // stopped soon after this returns, so the engine must finish its work within the call.
      if (wParam) engine_.OnTerminate();
      return 0;
    case WM_DESTROY:
      ::KillTimer(w, kSizingTimer);
      sizingTimerActive_ = false;
      // The engine is told while window_ is still set, since WM_NCDESTROY comes later.
      engine_.OnWindowDestroyed();
      PostQuitMessage(0);
      return 0;
    case WM_DROPFILES: {
      std::vector<std::u16string> paths = TakeDroppedPaths(reinterpret_cast<HDROP>(wParam));
      if (HasWebView()) PostPageJson(DropMessage(paths));
      return 0;
    }
    case WM_COPYDATA: {
      auto* record = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!record) return TRUE;
      // The sender waits for this answer, and lpData is valid only until the handler returns.
      bool taken = engine_.OnActivate(static_cast<uint32_t>(record->dwData), record->lpData,
                                      record->cbData);
      Trace((taken ? "activation " : "activation-refused ") +
            text::Utf16ToUtf8(engine_.Host().launchArgs));
      // A closing window refuses, so that start runs a window of its own.
      return taken ? TRUE : FALSE;
    }
    case kMsgRunResult:
    case kMsgRuntimeMissing:
    case kMsgFirstFrame:
    case kMsgCloseReady:
      if (message == kMsgRuntimeMissing) Trace("runtime-missing");
      engine_.OnHostMessage(message, reinterpret_cast<void*>(lParam));
      return 0;
    default:
      break;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

LRESULT CALLBACK Win32Host::SplashWindowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<Win32Host*>(create->lpCreateParams);
    if (!self) return FALSE;
    self->splash_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return DefWindowProcW(window, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<Win32Host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_ERASEBKGND:
      // Reports the background as erased, which avoids flicker between frames because PaintSplash
      // covers the whole area.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (self) {
        RECT r;
        GetClientRect(window, &r);
        self->PaintSplash(dc, r.right - r.left, r.bottom - r.top);
      }
      EndPaint(window, &ps);
      return 0;
    }
    case WM_TIMER:
      // Only requests a repaint; the WM_PAINT that follows works out the next frame from the
      // clock.
      if (wParam == kSplashTimer) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_NCDESTROY:
      ::KillTimer(window, kSplashTimer);
      // The comparison leaves splash_ alone when DestroySplash has already cleared it.
      if (self && self->splash_ == window) self->splash_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace WebView2ToolHost
