// Without an in-process handler the runner starts the command-line executable from the
// program's folder and captures its output through a pipe.

#include "host/win32/win32_api.h"
#include <algorithm>
#include <string>

#include "host/core/runner.h"
#include "host/win32/wide.h"
#include "text/utf8.h"

namespace WebView2ToolHost::detail {

namespace {

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  HANDLE* Out() { return &h_; }
  HANDLE Get() const { return h_; }
  void Close() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Output kept from a child: enough UTF-8 for the reply's units (at most three bytes make one),
// with what follows read and dropped so the child never blocks on a full pipe.
constexpr size_t kMaxChildOutputBytes = 3 * static_cast<size_t>(kRunOutputCapacity);
constexpr size_t kMaxChildOutputUnits = static_cast<size_t>(kRunOutputCapacity) - 1;

}  // namespace

// The child's process handle: it keeps the process object, so the handle never names another.
struct ChildProcess {
  HANDLE handle;
};

void ChildProcessDeleter::operator()(ChildProcess* process) const {
  if (process && process->handle) CloseHandle(process->handle);
  delete process;
}

void TerminateChildLocked(RunTask& task) {
  if (task.process && task.process->handle) TerminateProcess(task.process->handle, 1);
}

int32_t ExecuteChildProcess(RunTask& task, std::u16string& out) {
  out.clear();
  const std::u16string& folder = task.sink->exeFolder;
  const std::u16string& cliName = task.sink->cliName;

  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  Handle readEnd, writeEnd, nul;
  if (!CreatePipe(readEnd.Out(), writeEnd.Out(), &inherit, 0)) {
    out.assign(kRunTextPipeFailed);
    return kRunCodeStartFailed;
  }
  SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
  *nul.Out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  if (nul.Get() == INVALID_HANDLE_VALUE) *nul.Out() = nullptr;

  std::u16string path = folder.empty() ? cliName : folder + u"\\" + cliName;
  std::wstring commandLine = L"\"" + Wide(path) + L"\" " + Wide(task.args);

  // Only this child inherits the pipe: another child started at the same moment must not hold
  // its write end, or the reads below would never see the end.
  HANDLE inherited[2] = {writeEnd.Get(), nul.Get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributeBuffer(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  bool listReady = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                   UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                             inherited,
                                             (nul.Get() ? 2 : 1) * sizeof(HANDLE), nullptr,
                                             nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.Get();
  startup.StartupInfo.hStdOutput = writeEnd.Get();
  startup.StartupInfo.hStdError = writeEnd.Get();
  startup.lpAttributeList = listReady ? attributes : nullptr;
  PROCESS_INFORMATION info{};
  std::wstring dir = Wide(folder);
  BOOL started =
      listReady && CreateProcessW(Wide(path).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                  dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo,
                                  &info);
  if (listReady) DeleteProcThreadAttributeList(attributes);
  writeEnd.Close();
  nul.Close();
  if (!started) {
    out.assign(kRunTextStartFailed);
    out += cliName;
    return kRunCodeStartFailed;
  }
  CloseHandle(info.hThread);
  HANDLE process = info.hProcess;
  {
    std::lock_guard<std::mutex> lock(task.processLock);
    task.process.reset(new ChildProcess{process});
    if (task.canceled.load()) TerminateChildLocked(task);
  }

  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(readEnd.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
    bytes.append(chunk, std::min<size_t>(got, kMaxChildOutputBytes - bytes.size()));
  WaitForSingleObject(process, INFINITE);
  DWORD exitCode = static_cast<DWORD>(-1);
  GetExitCodeProcess(process, &exitCode);
  {
    std::lock_guard<std::mutex> lock(task.processLock);
    task.process.reset();  // closes the handle
  }

  out = text::Utf8ToUtf16Lenient(bytes);
  if (out.size() > kMaxChildOutputUnits) {
    size_t cut = kMaxChildOutputUnits;
    if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF) --cut;  // no half of a pair
    out.resize(cut);
  }
  return task.canceled.load() ? kRunCodeCanceled : static_cast<int32_t>(exitCode);
}

}  // namespace WebView2ToolHost::detail
