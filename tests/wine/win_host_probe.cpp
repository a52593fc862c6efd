// Drives pieces of the Win32 backend without a web view, for the tests under Wine. One command
// per run; prints what it saw and exits 0 when every check held, 1 otherwise.
#include "host/win32/win32_api.h"

#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/core/file_picker.h"
#include "host/core/host_flow.h"
#include "host/core/host_messages.h"
#include "host/core/shell_requests.h"
#include "host/fake_platform.h"
#include "host/core/prefs.h"
#include "host/win32/registry_prefs.h"
#include "host/win32/shell_win32.h"
#include "host/win32/single_instance_win32.h"
#include "host/win32/wide.h"
#include "host/win32/win32_services.h"
#include "text/utf8.h"

using namespace WebView2ToolHost;

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

std::string Utf8(std::u16string_view s) { return text::Utf16ToUtf8(s); }
std::u16string Arg(const wchar_t* s) { return U16(s); }

int Clipboard() {
  const std::u16string texts[] = {u"", u"plain", u"中文 ✓\r\nsecond\tline"};
  for (const std::u16string& text : texts) {
    Check(WriteClipboardText(nullptr, text), "write \"" + Utf8(text) + "\"");
    Check(ReadClipboardText(nullptr) == text, "read back \"" + Utf8(text) + "\"");
  }
  // Only a format of our own on the clipboard: no text.
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4);
    SetClipboardData(RegisterClipboardFormatW(L"Quenlar.Probe"), memory);
    CloseClipboard();
  }
  Check(ReadClipboardText(nullptr).empty(), "no text format reads as empty");
  // Held open by another thread for longer than the retries last.
  WriteClipboardText(nullptr, u"before");
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    bool open = OpenClipboard(window);
    SetEvent(opened);
    WaitForSingleObject(release, 5000);
    if (open) CloseClipboard();
    DestroyWindow(window);
  });
  WaitForSingleObject(opened, 5000);
  ULONGLONG start = GetTickCount64();
  bool written = WriteClipboardText(nullptr, u"while busy");
  ULONGLONG waited = GetTickCount64() - start;
  std::u16string read = ReadClipboardText(nullptr);
  SetEvent(release);
  holder.join();
  Check(!written, "busy clipboard: write fails");
  Check(waited >= 80 && waited < 2000, "busy clipboard: write retried for " +
                                           std::to_string(waited) + " ms");
  Check(read.empty(), "busy clipboard: read gives empty text");
  Check(ReadClipboardText(nullptr) == u"before", "clipboard kept its text");
  return failures ? 1 : 0;
}

int Prefs(const std::u16string& tool) {
  RegistryPrefs prefs(tool);
  uint32_t value = 0;
  Check(!prefs.ReadDword("SaveWinSize", value), "absent value reads as absent");
  WindowPrefs before = LoadWindowPrefs(prefs);
  Check(before.saveSize && before.savePos, "without a key both switches are on");
  prefs.WriteDwords({{"SaveWinSize", 0}, {"SaveWinPos", 1}});
  WindowPrefs after = LoadWindowPrefs(prefs);
  Check(!after.saveSize && after.savePos, "switches read back as written");
  WindowPlacement placement;
  placement.normal = {-40, 30, 860, 690};
  placement.maximized = true;
  SaveWindowPlacement(prefs, WindowPrefs{true, true}, placement);
  std::optional<SavedPlacement> saved = LoadSavedPlacement(prefs);
  Check(saved && saved->positionValid && saved->sizeValid && saved->x == -40 &&
            saved->y == 30 && saved->width == 900 && saved->height == 660 && saved->maximised,
        "placement round trip, negative edge included");
  SaveZoom(prefs, 1.234);
  Check(LoadZoom(prefs) == 1234u, "zoom saved in permille");
  return failures ? 1 : 0;
}

// A value the test wrote with `wine reg add` as a string must read as absent.
int PrefsWrongType(const std::u16string& tool, const char* name) {
  RegistryPrefs prefs(tool);
  uint32_t value = 0;
  Check(!prefs.ReadDword(name, value), std::string(name) + " of another type reads as absent");
  return failures ? 1 : 0;
}

int Pick(const std::u16string& mode, const std::u16string& defaultName) {
  // The request a page's "pick" message makes, read by the host's own reader.
  std::u16string message = u"{\"type\":\"pick\",\"id\":\"p1\",\"mode\":\"" + mode +
                           u"\",\"filter\":\"Text|*.txt\",\"title\":\"Quenlar probe pick\"," +
                           u"\"defaultName\":\"" + defaultName + u"\"}";
  PickResult outcome = ShowFileDialog(nullptr, ReadPickRequest(message));
  std::printf("cancel=%d\n", outcome.cancel ? 1 : 0);
  for (const std::u16string& path : outcome.paths) std::printf("path=%s\n", Utf8(path).c_str());
  return 0;
}

int Gate(const std::u16string& tool, const std::u16string& className,
         const std::u16string& args) {
  InstanceGate gate = RunSingleInstanceGate(tool, className, args);
  std::printf("handedOver=%d mutex=%d\n", gate.HandedOver() ? 1 : 0,
              gate.held() && gate.held()->mutex ? 1 : 0);
  return 0;
}

// Holds the tool's mutex for eight seconds without a window.
int Hold(const std::u16string& tool) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, SingleInstanceMutexName(tool).c_str());
  std::printf("holding=%d\n", mutex ? 1 : 0);
  std::fflush(stdout);
  Sleep(8000);
  return 0;
}

// Ends a move or resize of the window of a class, as the system's move loop would.
int ExitSizeMove(const std::u16string& className) {
  HWND window = FindWindowW(Wide(className).c_str(), nullptr);
  Check(window != nullptr, "window of the class found");
  if (window) SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
  return failures ? 1 : 0;
}

// Prints where the system has the window of a class: "left top".
int Position(const std::u16string& className) {
  HWND window = FindWindowW(Wide(className).c_str(), nullptr);
  RECT rect{};
  if (!window || !GetWindowRect(window, &rect)) return 1;
  std::printf("%ld %ld\n", rect.left, rect.top);
  return 0;
}

// Whether Wine has made the window titled so the foreground and given one of its controls the
// keyboard focus, and that control's text: keys typed before then can go nowhere.
int Focus(const std::u16string& title) {
  HWND window = FindWindowW(nullptr, Wide(title).c_str());
  if (!window || GetForegroundWindow() != window) return 1;
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus ||
      GetAncestor(info.hwndFocus, GA_ROOT) != window)
    return 1;
  wchar_t className[64] = {};
  GetClassNameW(info.hwndFocus, className, 64);
  std::vector<wchar_t> text(4096);
  LRESULT length = SendMessageW(info.hwndFocus, WM_GETTEXT, text.size(),
                                reinterpret_cast<LPARAM>(text.data()));
  std::printf("focus=%s text=%s\n", Utf8(U16(className)).c_str(),
              Utf8(U16(std::wstring_view(text.data(), static_cast<size_t>(length)))).c_str());
  return 0;
}

// Asks the window of a class to close, as its title bar or the system would.
int Close(const std::u16string& className) {
  HWND window = FindWindowW(Wide(className).c_str(), nullptr);
  Check(window != nullptr, "window of the class found");
  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  return failures ? 1 : 0;
}

// The window's answer to WM_NCHITTEST at a point given in its client coordinates.
int HitTestAt(const std::u16string& className, int x, int y) {
  HWND window = FindWindowW(Wide(className).c_str(), nullptr);
  if (!window) return 1;
  POINT p{x, y};
  ClientToScreen(window, &p);
  LRESULT code = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  std::printf("%d\n", static_cast<int>(code));
  return 0;
}

int Open(const std::u16string& target) {
  std::printf("opened=%d\n", ShellOpen(nullptr, target) ? 1 : 0);
  return 0;
}

int Relaunch(const std::u16string& params) {
  wchar_t dir[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, dir);
  std::printf("relaunched=%d\n", RelaunchElevated(nullptr, params, U16(dir)) ? 1 : 0);
  return 0;
}

// The relaunched copy: leaves its parameters in a file.
int Marker(const std::u16string& file, const std::u16string& text) {
  HANDLE h = CreateFileW(Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  std::string bytes = Utf8(text);
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return 0;
}

// Page messages through the host's dispatcher and service requests to the Win32 services, with
// the tool's registry key; prints every message the host posts back to the page.
int Page(const std::u16string& tool, const std::vector<std::u16string>& messages) {
  HostConfig config;
  config.mediaHost = u"quenlar-media.localhost";
  ToolHost host;
  InitToolHost(host, config, tool);
  RegistryPrefs prefs(tool);
  host.prefs = &prefs;
  FakePlatform platform;
  Win32Services services([] { return static_cast<HWND>(nullptr); }, config.mediaHost);
  ShellRequests requests(host, platform, services);
  host.services = &requests;
  for (const std::u16string& message : messages) {
    platform.calls.clear();
    DispatchPageMessage(host, platform, message);
    for (const std::string& call : platform.calls) {
      if (call.rfind("Json ", 0) == 0) std::printf("%s\n", call.c_str() + 5);
    }
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  OleInitialize(nullptr);
  std::u16string command = Arg(argv[1]);
  auto arg = [&](int i) { return i < argc ? Arg(argv[i]) : std::u16string(); };
  int rc = 2;
  if (command == u"clipboard") rc = Clipboard();
  else if (command == u"prefs") rc = Prefs(arg(2));
  else if (command == u"prefs-wrong-type") rc = PrefsWrongType(arg(2), Utf8(arg(3)).c_str());
  else if (command == u"pick") rc = Pick(arg(2), arg(3));
  else if (command == u"gate") rc = Gate(arg(2), arg(3), arg(4));
  else if (command == u"hold") rc = Hold(arg(2));
  else if (command == u"exitsizemove") rc = ExitSizeMove(arg(2));
  else if (command == u"open") rc = Open(arg(2));
  else if (command == u"close") rc = Close(arg(2));
  else if (command == u"position") rc = Position(arg(2));
  else if (command == u"focus") rc = Focus(arg(2));
  else if (command == u"hittest") rc = HitTestAt(arg(2), _wtoi(argv[3]), _wtoi(argv[4]));
  else if (command == u"relaunch") rc = Relaunch(arg(2));
  else if (command == u"marker") rc = Marker(arg(2), arg(3));
  else if (command == u"page") {
    std::vector<std::u16string> messages;
    for (int i = 3; i < argc; ++i) messages.push_back(arg(i));
    rc = Page(arg(2), messages);
  }
  std::fflush(stdout);
  OleUninitialize();
  return rc;
}
