#include "host/win32/win32_api.h"

#include "host/win32/single_instance_win32.h"

#include "host/core/host_messages.h"
#include "host/core/names.h"
#include "host/win32/wide.h"

namespace WebView2ToolHost {

InstanceGate::InstanceGate() = default;
InstanceGate::InstanceGate(std::unique_ptr<Held> held) : held_(std::move(held)) {}
InstanceGate::InstanceGate(InstanceGate&& other) noexcept = default;
InstanceGate& InstanceGate::operator=(InstanceGate&& other) noexcept = default;
InstanceGate::~InstanceGate() = default;

InstanceGate InstanceGate::HandedOverToRunning() {
  InstanceGate gate;
  gate.handedOver_ = true;
  return gate;
}

std::unique_ptr<InstanceGate::Held> InstanceGate::Release() { return std::move(held_); }

std::wstring SingleInstanceMutexName(std::u16string_view toolName) {
  return L"Local\\" + Wide(SingleInstanceName(toolName));
}

bool SendActivation(HWND window, std::u16string_view commandLine) {
  std::u16string text(commandLine);  // the terminating NUL travels with it
  COPYDATASTRUCT record{};
  record.dwData = ActivationTag;
  record.cbData = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  record.lpData = text.data();
  DWORD_PTR answer = 0;
  LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record),
                                     SMTO_ABORTIFHUNG, 2000, &answer);
  // A hung or slow instance still counts as the running one; only a refusal does not.
  return !sent || answer != FALSE;
}

InstanceGate RunSingleInstanceGate(std::u16string_view toolName, std::u16string_view className,
                                   std::u16string_view commandLine) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, SingleInstanceMutexName(toolName).c_str());
  if (!mutex) return InstanceGate();  // run as a normal instance
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    auto held = std::make_unique<InstanceGate::Held>();
    held->mutex = mutex;
    return InstanceGate(std::move(held));
  }
  HWND window = FindWindowW(Wide(className).c_str(), nullptr);
  // No window yet, or one that is closing: this start runs on its own, without the mutex.
  if (!window || !SendActivation(window, commandLine)) {
    CloseHandle(mutex);
    return InstanceGate();
  }
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  CloseHandle(mutex);
  return InstanceGate::HandedOverToRunning();
}

}  // namespace WebView2ToolHost
