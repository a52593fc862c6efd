/*
 * Carries out the page's service requests with Windows calls, turning the host's UTF-8 paths into
 * UTF-16 on the way. Win32MediaFiles answers path, attribute and byte-range questions, while
 * Win32Services forwards dialogs, clipboard, opening and relaunch to the shell helpers. The owner
 * window is asked for at each call, so it may appear or vanish during the object's life.
 */
#include "host/win32/win32_api.h"

#include "host/win32/win32_services.h"

#include "host/win32/shell_win32.h"
#include "host/win32/wide.h"
#include "platform/args.h"
#include "text/utf8.h"

namespace WebView2ToolHost {

namespace {

std::wstring WidePath(std::string_view utf8) { return Wide(text::Utf8ToUtf16Lenient(utf8)); }

std::u16string FolderOfExecutable() {
  std::u16string path = ExecutablePathW();
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

std::string Win32MediaFiles::FullPath(std::string_view path) {
  std::wstring wide = WidePath(path);
  // 32768 units hold the longest Windows path with its terminator. On success n leaves the
  // terminator out; a larger n is the size needed, and the path then comes back unchanged.
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(wide.c_str(), 32768, full.data(), nullptr);
  if (n == 0 || n >= 32768) return std::string(path);
  full.resize(n);
  return text::Utf16ToUtf8(U16(full));
}

bool Win32MediaFiles::Stat(const std::string& path, bool& isDirectory, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return false;
  isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size arrives in two 32-bit halves: high 1 and low 5 give 4294967301.
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool Win32MediaFiles::ReadRange(const std::string& path, uint64_t offset, uint64_t count,
                                std::string& bytes) {
  bytes.clear();
  // ReadFile takes a 32-bit count, so a larger range is refused before the file is opened.
  if (count > 0xFFFFFFFFull) return false;
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  if (ok && count > 0) {
    bytes.resize(count);
    DWORD got = 0;
    // All or nothing: a range that runs past the end of the file reads short, fails and leaves
    // bytes empty. A count of 0 succeeds without reading.
    ok = ReadFile(file, bytes.data(), static_cast<DWORD>(count), &got, nullptr) && got == count;
  }
  CloseHandle(file);
  if (!ok) bytes.clear();
  return ok;
}

Win32Services::Win32Services(std::function<HWND()> owner, std::u16string mediaHost)
    : owner_(std::move(owner)), mediaHost_(std::move(mediaHost)) {}

PickResult Win32Services::ShowFileDialog(const FileDialogRequest& request) {
  return WebView2ToolHost::ShowFileDialog(owner_(), request);
}

bool Win32Services::WriteClipboardText(std::u16string_view text) {
  return WebView2ToolHost::WriteClipboardText(owner_(), text);
}

void Win32Services::ReadClipboardText(std::function<void(std::u16string)> done) {
  // The answer is ready at once, so done runs before this method returns.
  done(WebView2ToolHost::ReadClipboardText(owner_()));
}

bool Win32Services::OpenPath(const std::string& path) {
  return ShellOpen(owner_(), text::Utf8ToUtf16Lenient(path));
}

bool Win32Services::OpenUrl(const std::string& url) {
  return ShellOpen(owner_(), text::Utf8ToUtf16Lenient(url));
}

void Win32Services::RelaunchElevated(const std::vector<std::string>& args,
                                     std::function<void(bool)> done) {
  // Quoted so that the new process splits its command line back into the same arguments.
  std::u16string parameters;
  for (const std::string& arg : args) {
    if (!parameters.empty()) parameters += u' ';
    parameters += platform::QuoteArgument(text::Utf8ToUtf16Lenient(arg));
  }
  done(WebView2ToolHost::RelaunchElevated(owner_(), parameters, FolderOfExecutable()));
}

// The trailing slash matters: OnResourceRequested strips this base from a request and keeps the
// rest as the media path. Empty means that no media host is set.
std::string Win32Services::MediaServerBase() {
  if (mediaHost_.empty()) return {};
  return "https://" + text::Utf16ToUtf8(mediaHost_) + "/";
}

}  // namespace WebView2ToolHost
